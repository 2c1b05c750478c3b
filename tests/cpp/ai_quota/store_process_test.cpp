// The store shared by processes: the lock serialises read-modify-write cycles, and the atomic
// save never shows a partial file, not even when the writer is killed mid-save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "ai_quota/quota_fixture.hpp"
#include "ai_quota/store.hpp"
#include "common/fs.hpp"
#include "common/home.hpp"

extern char** environ;

namespace nimbalo::ai_quota::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 200;
const char* kRoleVar = "NIMBALO_QUOTA_WORKER";

// One of two stores of different sizes that the killed writer alternates between.
QuotaStore variant(int which) {
    QuotaStore s;
    s.version = 4;
    for (int i = 0; i < (which == 0 ? 40 : 90); ++i) {
        QuotaItem it = item((which == 0 ? "a-" : "b-") + std::to_string(i), i % 100);
        it.note = std::string(200, which == 0 ? 'a' : 'b');
        s.items.push_back(std::move(it));
    }
    return s;
}

// Runs this test binary as a worker with `role`, HOME at `home`, output discarded.
pid_t spawn_worker(const std::string& role, const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
            entry.starts_with(std::string(kRoleVar) + "="))
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back(std::string(kRoleVar) + "=" + role);
    std::vector<std::string> argv = {"/proc/self/exe", "--gtest_filter=QuotaStoreWorker.Run"};
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = '\0';
    if (posix_spawn(&pid, exe, &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The worker body; skipped unless started by the tests below.
TEST(QuotaStoreWorker, Run) {
    const char* role_text = std::getenv(kRoleVar);
    if (!role_text) GTEST_SKIP() << "runs only as a child of the store process tests";
    std::string role = role_text;
    fs::path home = *home_dir();
    if (role.starts_with("append:")) {
        std::string tag = role.substr(7);
        for (int i = 0; i < kRounds; ++i) {
            auto lock = lock_quota_store(home);
            if (!lock) std::_Exit(2);
            auto store = load_quota_store(home);
            if (!store) std::_Exit(3);
            store->items.push_back(item(tag + "-" + std::to_string(i)));
            if (!save_quota_store(home, *store)) std::_Exit(4);
        }
        std::_Exit(0);
    }
    if (role == "save-loop") {
        const QuotaStore stores[2] = {variant(0), variant(1)};
        for (int i = 0;; ++i) {
            auto lock = lock_quota_store(home);
            if (!lock || !save_quota_store(home, stores[i % 2])) std::_Exit(5);
            if (i == 0) std::ofstream(home / "started") << "1";
        }
    }
    std::_Exit(6);
}

int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(QuotaStoreProcesses, TwoWritersLoseNoItemAndNoReaderSeesAPartialFile) {
    QuotaHome h;
    pid_t a = spawn_worker("append:a", h.home());
    pid_t b = spawn_worker("append:b", h.home());
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    int reads = 0, bad = 0;
    std::string last_bad;
    int status_a = -1, status_b = -1;
    auto poll_exit = [](pid_t pid, int& code) {
        if (code != -1) return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
        return true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!(poll_exit(a, status_a) & poll_exit(b, status_b))) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(a, SIGKILL);
            ::kill(b, SIGKILL);
            FAIL() << "workers did not finish";
        }
        // Read without the lock: a reader may see the old or the new store, never part of one.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto text = read_file(h.store_path());
        if (!text) continue;
        ++reads;
        auto value = parse_json_strict(*text);
        if (!value || !quota_store_from_value(*value)) ++bad, last_bad = *text;
    }
    EXPECT_EQ(status_a, 0);
    EXPECT_EQ(status_b, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad, 0) << last_bad.substr(0, 400);

    auto lock = lock_quota_store(h.home());
    auto store = load_quota_store(h.home());
    ASSERT_TRUE(store) << store.error();
    std::set<std::string> ids;
    for (const auto& it : store->items) ids.insert(it.id);
    EXPECT_EQ(store->items.size(), 2u * kRounds);
    for (const char* tag : {"a", "b"})
        for (int i = 0; i < kRounds; ++i)
            EXPECT_TRUE(ids.contains(std::string(tag) + "-" + std::to_string(i))) << tag << i;
}

TEST(QuotaStoreProcesses, AWriterKilledMidSaveLeavesAWholeStore) {
    QuotaHome h;
    const std::string texts[2] = {quota_store_text(variant(0)), quota_store_text(variant(1))};
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        fs::remove(h.home() / "started");
        pid_t pid = spawn_worker("save-loop", h.home());
        ASSERT_GT(pid, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(h.home() / "started") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(fs::exists(h.home() / "started"));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(pid, SIGKILL);
        wait_exit(pid);

        std::string now = h.read_store();
        EXPECT_TRUE(now == texts[0] || now == texts[1]) << now.size() << " bytes";
        auto lock = lock_quota_store(h.home());
        ASSERT_TRUE(lock) << lock.error();
        auto loaded = load_quota_store(h.home());
        EXPECT_TRUE(loaded) << loaded.error();
    }
}

}  // namespace
}  // namespace nimbalo::ai_quota::testing
