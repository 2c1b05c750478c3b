// Whether the Doubao desktop application has its folder on this computer.
#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"

namespace nimbalo::ai_quota {

std::vector<QuotaItem> discover_doubao(const std::filesystem::path& home, std::uint64_t now_ms) {
    if (!first_app_data_file(home, "Doubao") && !first_app_data_file(home, "DoubaoWork")) return {};
    QuotaItem it = built_entry(now_ms);
    it.id = "doubao";
    it.provider = "doubao";
    it.account_id = "local";
    it.account_label = "豆包桌面端";
    it.is_active = true;
    it.name = "豆包";
    it.plan = "本地已安装";
    it.color = "#60a5fa";
    it.cycle = "daily";
    it.window_label = "纯本地观测";
    it.strengths = "日常对话 / 长文档辅助";
    it.note = "豆包桌面端未在本地写入数字额度，点选加入后可手动记录";
    return {std::move(it)};
}

}  // namespace nimbalo::ai_quota
