// The calling convention of page commands: arguments read in order, first failure only, with the
// exact texts pages see.
#include "shell/commands.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/running_app.hpp"

namespace nimbalo::shell {
namespace {

using testing::RunningApp;

struct Pending {};

// Reads one parameter of every kind, in this order, and answers what it read.
Reply read_all(CommandCall& call) {
    auto pending = args::managed<Pending>(call, "pending");
    if (!pending) return std::unexpected(Json(pending.error()));
    auto name = args::string(call, "name");
    if (!name) return std::unexpected(Json(name.error()));
    auto on = args::boolean(call, "on");
    if (!on) return std::unexpected(Json(on.error()));
    auto scale = args::number(call, "scale");
    if (!scale) return std::unexpected(Json(scale.error()));
    auto since = args::unsigned_integer(call, "sinceMs");
    if (!since) return std::unexpected(Json(since.error()));
    auto mode = args::optional_string(call, "mode");
    if (!mode) return std::unexpected(Json(mode.error()));
    auto top = args::optional_boolean(call, "alwaysOnTop");
    if (!top) return std::unexpected(Json(top.error()));
    auto height = args::optional_number(call, "height");
    if (!height) return std::unexpected(Json(height.error()));
    auto opacity = args::optional_integer(call, "opacity");
    if (!opacity) return std::unexpected(Json(opacity.error()));
    auto theme = args::optional_json(call, "theme");
    if (!theme) return std::unexpected(Json(theme.error()));
    auto tools = args::optional_string_list(call, "disabledTools");
    if (!tools) return std::unexpected(Json(tools.error()));
    auto item = args::record(call, "item");
    if (!item) return std::unexpected(Json(item.error()));
    return Json{{"name", *name},
                {"on", *on},
                {"scale", *scale},
                {"sinceMs", *since},
                {"mode", mode->has_value() ? Json(**mode) : Json()},
                {"alwaysOnTop", top->has_value() ? Json(**top) : Json()},
                {"height", height->has_value() ? Json(**height) : Json()},
                {"theme", *theme},
                {"disabledTools", *tools},
                {"item", *item}};
}

Json full() {
    return {{"name", "cat"},
            {"on", true},
            {"scale", 0.5},
            {"sinceMs", 1700000000000ULL},
            {"item", Json::object()}};
}

Json with(std::initializer_list<std::pair<const char*, Json>> changes) {
    Json args = full();
    for (const auto& [key, value] : changes) args[key] = value;
    return args;
}

Json without(std::initializer_list<const char*> keys) {
    Json args = full();
    for (const char* key : keys) args.erase(key);
    return args;
}

std::string invalid(std::string key, std::string reason) {
    return "invalid args `" + key + "` for command `read_all`: " + reason;
}

std::string missing(std::string key) {
    return invalid(key, "command read_all missing required key " + key);
}

TEST(CommandArguments, ReadInOrderWithExactFailureTexts) {
    RunningApp r;
    r.app().manage(std::make_shared<Pending>());
    r.app().add_command({"read_all", RunsOn::Main, read_all, {}});
    r.app().add_command({"read_all_task",
                         RunsOn::Task,
                         [](CommandCall& call) {
                             call.name = "read_all";
                             return read_all(call);
                         },
                         {}});
    r.start();

    struct Case {
        const char* what;
        Json args;
        std::optional<std::string> failure;  // none: success
        bool bytes = false;
    };
    const std::vector<Case> cases = {
        {"all required present", full(), std::nullopt},
        {"extra keys are ignored", with({{"quit", true}, {"x", "y"}}), std::nullopt},
        {"missing string", without({"name"}), missing("name")},
        {"first failure only", without({"name", "on"}), missing("name")},
        {"later failure after earlier ones pass", without({"on", "sinceMs"}), missing("on")},
        {"null for a required string", with({{"name", nullptr}}),
         invalid("name", "invalid type: null, expected a string")},
        {"number for a string", with({{"name", 3}}),
         invalid("name", "invalid type: integer `3`, expected a string")},
        {"string for a boolean", with({{"on", "true"}}),
         invalid("on", "invalid type: string \"true\", expected a boolean")},
        {"integer is a number", with({{"scale", 2}}), std::nullopt},
        {"boolean for a number", with({{"scale", false}}),
         invalid("scale", "invalid type: boolean `false`, expected a number")},
        {"fraction for an unsigned integer", with({{"sinceMs", 1.5}}),
         invalid("sinceMs", "invalid type: floating point `1.5`, expected an unsigned integer")},
        {"negative for an unsigned integer", with({{"sinceMs", -1}}),
         invalid("sinceMs", "invalid type: integer `-1`, expected an unsigned integer")},
        {"zero and the largest unsigned integer",
         with({{"sinceMs", std::numeric_limits<std::uint64_t>::max()}}), std::nullopt},
        {"null optional counts as absent", with({{"mode", nullptr}, {"alwaysOnTop", nullptr}}),
         std::nullopt},
        {"optional with the wrong type", with({{"alwaysOnTop", "yes"}}),
         invalid("alwaysOnTop", "invalid type: string \"yes\", expected a boolean")},
        {"optional number with the wrong type", with({{"height", "tall"}}),
         invalid("height", "invalid type: string \"tall\", expected a number")},
        {"negative integer", with({{"opacity", -3}}), std::nullopt},
        {"fraction for an integer", with({{"opacity", 0.5}}),
         invalid("opacity", "invalid type: floating point `0.5`, expected an integer")},
        {"list element with the wrong type", with({{"disabledTools", {"a", 1}}}),
         invalid("disabledTools", "invalid type: integer `1`, expected a string")},
        {"list that is not a list", with({{"disabledTools", "a"}}),
         invalid("disabledTools", "invalid type: string \"a\", expected a list of strings")},
        {"record missing", without({"item"}), missing("item")},
        {"record not an object", with({{"item", Json::array()}}),
         invalid("item", "invalid type: sequence, expected an object")},
        {"arguments not an object", Json::array(), missing("name")},
        {"bytes payload", full(),
         invalid("name",
                 "command read_all expected a value for key name but the IPC call used a bytes "
                 "payload"),
         true},
    };
    for (const char* command : {"read_all", "read_all_task"}) {
        for (const auto& c : cases) {
            auto reply = r.invoke(command, c.args, c.bytes).reply;
            if (c.failure) {
                EXPECT_EQ(reply, Reply(std::unexpected(Json(*c.failure))))
                    << command << ": " << c.what;
            } else {
                EXPECT_TRUE(reply.has_value())
                    << command << ": " << c.what << ": " << reply.error();
            }
        }
    }

    auto read = r.invoke("read_all", with({{"mode", "desk"}, {"disabledTools", {"codex"}}})).reply;
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((*read)["mode"], "desk");
    EXPECT_EQ((*read)["alwaysOnTop"], nullptr);
    EXPECT_EQ((*read)["disabledTools"], Json({"codex"}));
    EXPECT_EQ((*read)["sinceMs"], 1700000000000ULL);
}

TEST(CommandArguments, MissingManagedStateIsReportedBeforeAnyArgument) {
    RunningApp r;  // no Pending registered
    r.app().add_command({"read_all", RunsOn::Main, read_all, {}});
    r.start();
    EXPECT_EQ(r.invoke("read_all", Json::object()).reply,
              Reply(std::unexpected(
                  Json("state not managed for field `pending` on command `read_all`. You must call "
                       "`.manage()` before using this command"))));
}

}  // namespace
}  // namespace nimbalo::shell
