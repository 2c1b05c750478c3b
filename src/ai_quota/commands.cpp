#include "ai_quota/commands.hpp"

#include "ai_quota/editing.hpp"
#include "common/clock.hpp"
#include "common/time_parse.hpp"
#include "shell/commands.hpp"
#include "shell/page_commands.hpp"

namespace nimbalo::ai_quota {

namespace {

using shell::CommandCall;
using shell::Reply;
namespace args = shell::args;

Reply failed(std::string text) {
    return std::unexpected(shell::Json(std::move(text)));
}

Reply reply(const std::expected<Dashboard, std::string>& board) {
    if (!board) return failed(board.error());
    return shell::Json::parse(to_compact(dashboard_to_json(*board)));
}

Reply get_ai_quotas(CommandCall& call) {
    auto since = parse_since_ms_arg(call);
    if (!since) return failed(since.error());
    return reply(get_ai_quotas_task(*since, now_unix_ms()));
}

Reply save_ai_quota_item(CommandCall& call) {
    auto value = args::any_json(call, "item");
    if (!value) return failed(value.error());
    auto item = quota_item_from_value(OrderedJson(*value));
    if (!item) return failed(args::invalid(call, "item", item.error()));
    auto since = parse_since_ms_arg(call);
    if (!since) return failed(since.error());
    return reply(save_ai_quota_item_task(std::move(*item), *since, now_unix_ms()));
}

template <auto Task>
Reply change_by_id(CommandCall& call) {
    auto id = args::string(call, "id");
    if (!id) return failed(id.error());
    auto since = parse_since_ms_arg(call);
    if (!since) return failed(since.error());
    return reply(Task(*id, *since, now_unix_ms()));
}

}  // namespace

OrderedJson dashboard_to_json(const Dashboard& d) {
    OrderedJson j = OrderedJson::object();
    j["now_ms"] = d.now_ms;
    j["items"] = quota_items_to_json(d.items);
    j["discovered_extras"] = quota_items_to_json(d.discovered_extras);
    const QuotaRecommendation& r = d.recommendation;
    j["recommendation"] = {{"primary_id", r.primary_id}, {"primary_name", r.primary_name},
                           {"urgency", r.urgency},       {"headline", r.headline},
                           {"reason", r.reason},         {"secondary_tip", r.secondary_tip}};
    j["widget"] = widget_prefs_to_json(d.widget);
    return j;
}

void register_ai_quota_commands(shell::App& app) {
    using shell::add_page_command;
    (void)add_page_command(app, "get_ai_quotas", get_ai_quotas);
    (void)add_page_command(app, "save_ai_quota_item", save_ai_quota_item);
    (void)add_page_command(app, "delete_ai_quota_item", change_by_id<delete_ai_quota_item_task>);
    (void)add_page_command(app, "use_ai_reset_card", change_by_id<use_ai_reset_card_task>);
}

}  // namespace nimbalo::ai_quota
