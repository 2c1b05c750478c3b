// The Trae and Trae CN installations: entitlement level and a short account id from their storage
// files. Only the names of the sign-in keys are looked at, never their values.
#include <algorithm>

#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_quota {

namespace {

constexpr std::string_view kAuthPrefix = "iCubeAuthInfo://icube-dc:";

std::string entitlement(const Json& storage) {
    auto server = storage.find("iCubeServerData://icube.cloudide");
    if (server == storage.end()) return {};
    Json inner;
    if (server->is_object()) {
        inner = *server;
    } else if (server->is_string()) {
        auto parsed = parse_json(server->get_ref<const std::string&>());
        if (!parsed) return {};
        inner = std::move(*parsed);
    }
    if (!inner.is_object()) return {};
    auto info = inner.find("entitlementInfo");
    if (info == inner.end() || !info->is_object()) return {};
    auto identity = info->find("identityStr");
    if (identity == info->end() || !identity->is_string()) return {};
    return std::string(trim_unicode(identity->get_ref<const std::string&>()));
}

}  // namespace

std::vector<QuotaItem> discover_trae(const std::filesystem::path& home, std::uint64_t now_ms) {
    struct Install {
        const char* path;
        const char* id;
        const char* name;
    };
    static constexpr Install kInstalls[] = {
        {"Trae CN/User/globalStorage/storage.json", "trae-cn", "Trae CN"},
        {"Trae/User/globalStorage/storage.json", "trae", "Trae"},
    };
    std::vector<QuotaItem> out;
    for (const auto& install : kInstalls) {
        auto path = first_app_data_file(home, install.path);
        if (!path) continue;
        auto storage = read_json_file(*path);
        if (!storage) continue;
        std::string plan = "已登录";
        std::string label = "Trae 本地登录";
        if (storage->is_object()) {
            if (auto level = entitlement(*storage); !level.empty()) plan = std::move(level);
            // Keys of a sorted object come in ascending byte order.
            for (auto it = storage->begin(); it != storage->end(); ++it) {
                const std::string& key = it.key();
                if (key.size() > kAuthPrefix.size() && key.starts_with(kAuthPrefix)) {
                    std::string rest = replace_invalid_utf8(key.substr(kAuthPrefix.size()));
                    label = "ID " + cut_code_points(rest, 8);
                    break;
                }
            }
        }
        QuotaItem it = built_entry(now_ms);
        it.id = install.id;
        it.provider = "trae";
        it.account_id = install.id;
        it.account_label = std::move(label);
        it.is_active = true;
        it.name = install.name;
        it.plan = std::move(plan);
        it.color = "#f472b6";
        it.cycle = "monthly";
        it.window_label = "纯本地观测";
        it.strengths = "IDE 多文件协作";
        it.note = "从 Trae 本地 storage.json 权益缓存读取（仅读等级，不读凭证）";
        out.push_back(std::move(it));
    }
    return out;
}

}  // namespace nimbalo::ai_quota
