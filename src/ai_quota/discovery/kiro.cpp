// Kiro's sign-in method and the number of its identities. The sign-in file is read in its narrow
// record only: its tokens are skipped and never kept.
#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"

namespace nimbalo::ai_quota {

namespace fs = std::filesystem;

std::vector<QuotaItem> discover_kiro(const fs::path& home, std::uint64_t now_ms) {
    const fs::path token = home / ".aws" / "sso" / "cache" / "kiro-auth-token.json";
    const fs::path kiro = home / ".kiro";
    std::error_code ec;
    if (!fs::is_regular_file(token, ec) && !fs::is_directory(kiro, ec)) return {};
    std::string label = "Kiro 本地";
    std::string plan = "已安装";
    if (auto meta = read_kiro_auth_meta(token)) {
        std::string provider = meta->provider.value_or("");
        std::string method = meta->auth_method.value_or("");
        if (!provider.empty()) label = method.empty() ? provider : provider + " · " + method;
        if (meta->region && !meta->region->empty()) plan = "AWS " + *meta->region;
    }
    std::uint32_t identities = 0;
    fs::directory_iterator it(kiro / "identities", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind) && identities < UINT32_MAX) ++identities;
    }
    QuotaItem item = built_entry(now_ms);
    item.id = "kiro";
    item.provider = "kiro";
    item.account_id = "kiro";
    item.account_label = std::move(label);
    item.is_active = true;
    item.name = "Kiro";
    item.plan = std::move(plan);
    item.color = "#8b5cf6";
    item.cycle = "monthly";
    item.window_label = "纯本地观测";
    item.strengths = "Spec 驱动开发 / AWS 工程";
    item.extra_accounts_count = identities > 0 ? identities - 1 : 0;
    item.note = "仅读取 Kiro 本地登录方式与身份目录数量，不读取任何访问令牌";
    return {std::move(item)};
}

}  // namespace nimbalo::ai_quota
