// hostile_home [--repeat N] [--case huge|locked]
// get_ai_quotas against a home that other tools could leave behind, each case in a fresh
// temporary home and a fresh process, so the first call is a cold one:
//   huge      four 2 GiB (sparse) Antigravity transcripts, modified now;
//   locked    four tools' SQLite databases (Cursor, VS Code, Codex, Antigravity) held with an
//             exclusive lock by another process for the whole run.
// Prints, per case, the first call and the median and max of the repeats (wall time), and the
// bytes the process read during the first call and during all repeats (/proc/self/io rchar).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai_quota/refresh.hpp"
#include "common/clock.hpp"

namespace fs = std::filesystem;
using namespace nimbalo;

namespace {

std::uint64_t read_chars() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

void make_huge_transcripts(const fs::path& home) {
    for (int i = 0; i < 4; ++i) {
        fs::path logs = home / ".gemini/antigravity/brain" / ("session-" + std::to_string(i)) /
                        ".system_generated/logs";
        fs::create_directories(logs);
        fs::path file = logs / "transcript.jsonl";
        std::ofstream(file) << "{\"type\":\"PLANNER_RESPONSE\",\"input_tokens\":1}\n";
        fs::resize_file(file, std::uint64_t{2} << 30);
    }
}

void make_db(const fs::path& path, const char* create, const char* insert) {
    fs::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, create, nullptr, nullptr, nullptr);
    sqlite3_exec(db, insert, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

std::vector<fs::path> make_databases(const fs::path& home) {
    const char* item_table = "CREATE TABLE ItemTable(key TEXT UNIQUE, value BLOB)";
    std::vector<fs::path> dbs = {
        home / ".config/Cursor/User/globalStorage/state.vscdb",
        home / ".config/Code/User/globalStorage/state.vscdb",
        home / ".codex/.codex-global-state.sqlite",
        home / ".gemini/antigravity/conversation_summaries.db",
    };
    make_db(dbs[0], item_table,
            "INSERT INTO ItemTable VALUES('cursorAuth/cachedEmail','a@example.com')");
    make_db(dbs[1], item_table, "INSERT INTO ItemTable VALUES('github-a-usages','copilot')");
    make_db(dbs[2], "CREATE TABLE settings(key TEXT, value TEXT)",
            "INSERT INTO settings VALUES('chatgpt-work-models-v1/x/acct','{}')");
    make_db(dbs[3], "CREATE TABLE t(x)", "INSERT INTO t VALUES(1)");
    return dbs;
}

// A child process that holds an exclusive lock on every database until `release` is closed.
pid_t lock_databases(const std::vector<fs::path>& dbs, int& release) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        for (const auto& path : dbs) {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        }
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(hold[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    release = hold[1];
    return pid;
}

int run_case(const std::string& which, int repeat) {
    char pattern[] = "/tmp/nimbalo-hostile-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path home = pattern;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    int release = -1;
    pid_t holder = -1;
    if (which == "huge") {
        make_huge_transcripts(home);
    } else {
        holder = lock_databases(make_databases(home), release);
    }
    const std::uint64_t now = now_unix_ms();
    const std::uint64_t since = now - now % 86'400'000;
    auto call = [&] {
        auto start = std::chrono::steady_clock::now();
        auto board = ai_quota::get_ai_quotas_task(since, now_unix_ms());
        if (!board) std::fprintf(stderr, "failed: %s\n", board.error().c_str());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    std::uint64_t chars = read_chars();
    double first = call();
    std::uint64_t first_chars = read_chars() - chars;
    chars = read_chars();
    std::vector<double> repeats;
    for (int i = 0; i < repeat; ++i) repeats.push_back(call());
    std::uint64_t repeat_chars = read_chars() - chars;
    std::sort(repeats.begin(), repeats.end());
    std::printf(
        "%-7s first %8.1f ms, read %8.1f MiB   repeats: median %7.1f ms  max %7.1f ms, read "
        "%7.1f MiB in %d calls\n",
        which.c_str(), first, static_cast<double>(first_chars) / (1 << 20),
        repeats.empty() ? 0.0 : repeats[repeats.size() / 2], repeats.empty() ? 0.0 : repeats.back(),
        static_cast<double>(repeat_chars) / (1 << 20), repeat);
    if (holder > 0) {
        ::close(release);
        ::waitpid(holder, nullptr, 0);
    }
    fs::remove_all(home);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 10;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--repeat" && i + 1 < argc) repeat = std::atoi(argv[++i]);
        if (flag == "--case" && i + 1 < argc) only = argv[++i];
    }
    if (!only.empty()) return run_case(only, repeat);
    // Each case in its own process: the readers' memory of files is per process.
    for (const char* which : {"huge", "locked"}) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int rc = run_case(which, repeat);
            std::fflush(stdout);
            ::_exit(rc);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    return 0;
}
