#include <gtest/gtest.h>

#include "ai_monitor/readers/trae.hpp"
#include "fixture.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

const std::string kCn = "Library/Application Support/Trae CN/ModularData/ai-agent";
const std::string kIntl = ".config/Trae/ModularData/ai-agent";

std::function<void(const TempHome&)> db(std::string folder, std::size_t size, std::uint64_t mtime) {
    return
        [=](const TempHome& h) { h.write(folder + "/database.db", std::string(size, 'x'), mtime); };
}

AiStatus read(const ReaderInput& in, TraeMemory& m) {
    return read_trae_status(in, m);
}

TEST(TraeReader, Table) {
    const std::uint64_t T = kNow;
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    std::vector<Case> cases = {
        {"the first scan only remembers; growth works; 7001 ms after the last change it is done",
         {
             {db(kCn, 10, T - 60000), T, true, "idle", ""},
             {db(kCn, 20, T), T + 2500, false, "working", "运行中…", T + 2500},
             {db(kCn, 30, T + 3000), T + 5000, false, "working", "运行中…", T + 5000},
             {db(kCn, 40, T + 5500), T + 7500, false, "working", "运行中…", T + 7500},
             {nullptr, T + 14500, false, "working", "运行中…"},
             {nullptr, T + 14501, false, "attention", "已完成", T + 14501},
             {nullptr, T + 14501 + 35000, false, "attention", "已完成"},
             {nullptr, T + 14501 + 35001, false, "idle", ""},
         }},
        {"both editions combine; a change in either is seen",
         {
             {[&](const TempHome& h) {
                  h.write(kCn + "/database.db", "aa", T - 60000);
                  h.mkdir(kIntl + "/snapshot", T - 50000);
              },
              T, true, "idle", ""},
             {nullptr, T + 1000, false, "idle", ""},
             {[&](const TempHome& h) { h.set_mtime(kIntl + "/snapshot", T + 1500); }, T + 2000,
              false, "working", "运行中…"},
         }},
        {"a change during a hold works again; a dismissed hold hides until the next one",
         {
             {db(kCn, 1, T - 60000), T, true, "idle", ""},
             {db(kCn, 2, T), T + 1000, false, "working", "运行中…"},
             {nullptr, T + 8001, false, "attention", "已完成"},
             {db(kCn, 3, T + 9000), T + 10000, false, "working", "运行中…"},
             {nullptr, T + 17001, false, "idle", "", 0, T + 17001},
             {db(kCn, 4, T + 18000), T + 19000, false, "working", "运行中…", T + 19000, T + 17001},
             {nullptr, T + 26001, false, "attention", "已完成", T + 26001, T + 17001},
         }},
        {"everything vanishes: idle, and a reappearance is a change",
         {
             {db(kCn, 5, T - 60000), T, true, "idle", ""},
             {[&](const TempHome& h) { std::filesystem::remove_all(h / "Library"); }, T + 1000,
              false, "idle", ""},
             {db(kCn, 5, T - 30000), T + 2000, false, "working", "运行中…"},
         }},
    };
    for (const auto& c : cases) run_reader_steps<TraeMemory>(c.name, c.steps, read);
}

TEST(TraeReader, InstalledWithoutAgentData) {
    TempHome home;
    TraeMemory memory;
    const std::map<std::string, std::string> last;
    auto places = home.places();
    EXPECT_FALSE(read_trae_status({places, kNow, 0, true, last}, memory).installed);
    home.mkdir(".trae");
    auto s = read_trae_status({places, kNow, 0, true, last}, memory);
    EXPECT_TRUE(s.installed);
    EXPECT_EQ(s.state, "idle");
}

}  // namespace
}  // namespace nimbalo::ai_monitor
