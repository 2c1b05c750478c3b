#include <gtest/gtest.h>

#include <cstdlib>

#include "support/running_app.hpp"
#include "token_stats/commands.hpp"
#include "token_stats/usage_fixture.hpp"

namespace nimbalo::token_stats::testing {
namespace {

// Points HOME (and USERPROFILE) somewhere for one test.
class ScopedHome {
  public:
    explicit ScopedHome(const char* home) {
        for (const char* name : {"HOME", "USERPROFILE"}) {
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            unsetenv(name);
        }
        if (home) setenv("HOME", home, 1);
    }
    ~ScopedHome() {
        unsetenv("HOME");
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

const std::string kPrefix = "invalid args `sinceMs` for command `get_daily_ai_usage`: ";

TEST(GetDailyAiUsage, RejectsASinceMsThatIsNotAnUnsignedInteger) {
    nimbalo::testing::RunningApp running;
    register_token_stats_commands(running.app());
    running.start();
    auto missing = running.invoke("get_daily_ai_usage", shell::Json::object());
    ASSERT_FALSE(missing.reply.has_value());
    EXPECT_EQ(missing.reply.error(),
              kPrefix + "command get_daily_ai_usage missing required key sinceMs");
    for (const auto& bad :
         {shell::Json(1.5), shell::Json(-1), shell::Json("0"), shell::Json(nullptr)}) {
        auto r = running.invoke("get_daily_ai_usage", shell::Json{{"sinceMs", bad}});
        ASSERT_FALSE(r.reply.has_value()) << bad.dump();
        EXPECT_TRUE(r.reply.error().get<std::string>().starts_with(kPrefix)) << r.reply.error();
    }
}

TEST(GetDailyAiUsage, RepliesTheDaysUsageOrNothingWithoutAHome) {
    TempHome home;
    home.write(
        ".codex/sessions/2026/03/01/rollout-a.jsonl",
        R"({"timestamp":")" + iso(kDay + kHour) +
            R"(","type":"token_usage_record","payload":{"response_id":"r","usage":{"input_tokens":7,"cached_input_tokens":3,"output_tokens":2,"total_tokens":9}}})"
            "\n");
    nimbalo::testing::RunningApp running;
    register_token_stats_commands(running.app());
    running.start();
    {
        ScopedHome scoped(home.path().c_str());
        auto r = running.invoke("get_daily_ai_usage", shell::Json{{"sinceMs", kDay}});
        ASSERT_TRUE(r.reply.has_value()) << r.reply.error();
        EXPECT_EQ(
            *r.reply,
            shell::Json::parse(
                R"({"total_tokens":9,"input_tokens":4,"cache_tokens":3,"output_tokens":2,"total_turns":1,)"
                R"("tools":[{"id":"codex","name":"Codex","input_tokens":4,"cache_tokens":3,"output_tokens":2,"total_tokens":9,"turns":1}]})"));
        EXPECT_NE(r.answered_on, running.main_thread());
    }
    {
        ScopedHome scoped(nullptr);
        auto r = running.invoke("get_daily_ai_usage", shell::Json{{"sinceMs", 0}});
        ASSERT_TRUE(r.reply.has_value()) << r.reply.error();
        EXPECT_EQ(*r.reply, shell::Json::parse(to_json(DailyUsage{}).dump()));
    }
}

}  // namespace
}  // namespace nimbalo::token_stats::testing
