// Other tools' files are outside our control: a FIFO where a file should be, or JSON nested past
// any sense, must cost only the entries of the source that meets it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ai_quota/discovery.hpp"
#include "discovery_fixture.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_quota {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000'000;

TEST(HostileSources, FifosAndDeepNestingCostOnlyTheirOwnSource) {
    token_stats::clear_usage_cache();
    testing::DiscoveryHome home;
    // Each of these would block a plain read for ever: nobody writes to them.
    for (const char* rel :
         {".codex/auth.json", ".codex/.codex-global-state.sqlite", ".codex/sessions/2026/a.jsonl",
          ".claude.json", ".claude/projects/p/s.jsonl", ".gemini/google_accounts.json",
          ".gemini/antigravity/antigravity_state.pbtxt",
          ".gemini/antigravity/brain/s/.system_generated/logs/transcript.jsonl",
          ".aws/sso/cache/kiro-auth-token.json", ".wb-switch/credit_usage_snapshots.json",
          ".config/Cursor/User/globalStorage/state.vscdb",
          ".config/Code/User/globalStorage/state.vscdb"}) {
        std::filesystem::create_directories((home.path() / rel).parent_path());
        ASSERT_EQ(::mkfifo((home.path() / rel).c_str(), 0600), 0) << rel;
    }
    std::string deep(100000, '[');
    home.write(".config/Trae/User/globalStorage/storage.json", "{\"a\":" + deep);
    home.write(".config/tessik/quotas.json",
               R"({"devin/me":{"quota":{"windows":[{"name":"5h","used":10}]}}})");
    home.mkdir(".kiro");

    Discovery d = discover_local_quota_sources(home.path(), kNow - 3'600'000, kNow);
    std::vector<std::string> ids;
    for (const auto& it : d.items) ids.push_back(it.id);
    for (const auto& it : d.extras) ids.push_back(it.id);
    // The quota file's entry, the bare Antigravity folder, Claude Code without account or logs,
    // Kiro with its default label: what the readable files give is all there.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "devin::me"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "antigravity"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "kiro"), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "trae"), ids.end());
}

}  // namespace
}  // namespace nimbalo::ai_quota
