#pragma once
// Reader tables for tools with databases: SQLite files built by the test, and steps that feed
// each scan the states of the scan before, as the scan driver does.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "ai_monitor/fixture.hpp"

namespace nimbalo::ai_monitor::testing {

// Builds a database at `rel` under the home folder from SQL text, with the given mtime.
inline void make_db(const TempHome& home, const std::string& rel, const std::string& sql,
                    std::uint64_t mtime_ms) {
    const auto path = home / rel;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
    home.set_mtime(rel, mtime_ms);
}

// Runs the steps against one memory; each scan sees the previous scan's state as the scan
// driver hands it on, and reading never touches the tool's files.
template <class Memory, class Read>
void run_steps(const std::string& name, const std::vector<Step>& steps, Read read) {
    TempHome home;
    Memory memory;
    const Places places = home.places();
    std::map<std::string, std::string> last_states;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(name + ", scan " + std::to_string(i + 1));
        if (step.change) step.change(home);
        auto before = home.snapshot();
        AiStatus s = read(
            ReaderInput{places, step.now, step.dismissed, step.first_scan, last_states}, memory);
        EXPECT_EQ(home.snapshot(), before) << "the reader changed the tool's files";
        EXPECT_EQ(s.state, step.state);
        EXPECT_EQ(s.detail, step.detail);
        if (step.updated_at) {
            EXPECT_EQ(s.updated_at, *step.updated_at);
        }
        EXPECT_FALSE(s.throughput);
        last_states[s.id] = s.state;
    }
}

}  // namespace nimbalo::ai_monitor::testing
