// quota_board HOME SINCE_MS [--items N] [--repeat N]
// Fills the quota store (under $XDG_CONFIG_HOME, else HOME/.config) with N items (200), then
// times `get_ai_quotas` as the page command does it (refresh, board order, recommendation, the
// JSON reply) and `save_ai_quota_item` (lock, load, save, refresh, reply). Prints, per command,
// the first call and the median, p99 and max of the repeats (wall and CPU time), and the
// process's peak memory.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai_quota/commands.hpp"
#include "ai_quota/editing.hpp"
#include "ai_quota/store.hpp"
#include "common/clock.hpp"

using namespace nimbalo;
using namespace nimbalo::ai_quota;

namespace {

QuotaStore realistic_store(int n, std::uint64_t now) {
    const char* providers[] = {"claude", "codex", "cursor", "kiro", "trae", "copilot", "custom"};
    const char* cycles[] = {"5h", "daily", "weekly", "monthly"};
    QuotaStore s;
    s.version = kQuotaStoreVersion;
    for (int i = 0; i < n; ++i) {
        QuotaItem it;
        std::string p = providers[i % 7];
        it.id = p + "::account-" + std::to_string(i) + "@example.com";
        it.provider = p;
        it.account_id = "acct-" + std::to_string(i);
        it.account_label = "user" + std::to_string(i) + "@example.com";
        it.is_active = i % 7 == i % 11;
        it.name = p + " 订阅 " + std::to_string(i);
        it.plan = i % 2 ? "Pro" : "Max";
        it.color = "#38bdf8";
        it.remaining_pct = (i * 37) % 101;
        it.quota_known = i % 5 != 0;
        it.cycle = cycles[i % 4];
        it.window_label = "5 小时窗口";
        it.reset_at_ms = now + static_cast<std::uint64_t>(i) * 1'800'000;
        it.auto_reset = i % 3 == 0;
        if (i % 4 == 0) it.secondary_window = QuotaWindow{"每周", 55.5, now + 86'400'000, 10080};
        if (i % 6 == 0)
            it.reset_card =
                ResetCardConfig{true, "重置卡", 2, now + 5 * 86'400'000, std::nullopt, 24};
        it.strengths = "长上下文重构、测试补全";
        it.source = i % 3 ? "local-live" : "manual";
        it.used_window_tokens = 12345;
        it.used_today_usd = 1.25;
        it.last_seen_ms = now - static_cast<std::uint64_t>(i) * 60'000;
        it.usage_detail = "今日 3 次会话";
        it.data_origin = i % 3 ? "local-jsonl" : "manual";
        it.note = "备注 " + std::to_string(i);
        s.items.push_back(std::move(it));
    }
    return s;
}

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Series {
    double first = 0;
    std::vector<double> repeats;
};
struct Stats {
    Series wall, cpu;
};

void report(const char* what, const char* kind, Series s) {
    std::sort(s.repeats.begin(), s.repeats.end());
    auto at = [&](double q) {
        auto n = static_cast<double>(s.repeats.size());
        return s.repeats[std::min(s.repeats.size() - 1, static_cast<std::size_t>(q * n))];
    };
    std::printf(
        "%-20s %-4s first %8.3f ms  median %8.3f ms  p99 %8.3f ms  max %8.3f ms  (%zu runs)\n",
        what, kind, s.first, at(0.5), at(0.99), s.repeats.back(), s.repeats.size());
}

void report(const char* what, const Stats& s) {
    report(what, "wall", s.wall);
    report(what, "cpu", s.cpu);
}

template <class F>
Stats time_runs(int repeat, F run) {
    Stats s;
    for (int i = 0; i <= repeat; ++i) {
        double cpu_start = cpu_ms();
        auto start = std::chrono::steady_clock::now();
        run(i);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        double cpu = cpu_ms() - cpu_start;
        if (i == 0) {
            s.wall.first = ms;
            s.cpu.first = cpu;
        } else {
            s.wall.repeats.push_back(ms);
            s.cpu.repeats.push_back(cpu);
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HOME SINCE_MS [--items N] [--repeat N]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path home = argv[1];
    const std::uint64_t since = std::strtoull(argv[2], nullptr, 10);
    int items = 200, repeat = 200;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--items") items = std::atoi(argv[i + 1]);
        if (flag == "--repeat") repeat = std::atoi(argv[i + 1]);
    }
    setenv("HOME", home.c_str(), 1);
    const std::uint64_t start = now_unix_ms();
    {
        auto lock = lock_quota_store(home);
        if (!lock || !save_quota_store(home, realistic_store(items, start))) {
            std::fprintf(stderr, "cannot write the store under %s\n", home.c_str());
            return 1;
        }
    }
    std::size_t reply_bytes = 0;
    bool failed = false;
    auto check = [&](const std::expected<Dashboard, std::string>& board) {
        if (!board) {
            std::fprintf(stderr, "failed: %s\n", board.error().c_str());
            failed = true;
            return;
        }
        reply_bytes = shell::Json::parse(to_compact(dashboard_to_json(*board))).dump().size();
    };
    Stats get = time_runs(repeat, [&](int) { check(get_ai_quotas_task(since, now_unix_ms())); });
    Stats save = time_runs(repeat / 4, [&](int i) {
        QuotaItem it;
        it.id = "custom::bench";
        it.name = "bench " + std::to_string(i);
        check(save_ai_quota_item_task(it, since, now_unix_ms()));
    });
    if (failed) return 1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("quota board, %d stored items, reply %zu bytes\n", items, reply_bytes);
    report("get_ai_quotas", get);
    report("save_ai_quota_item", save);
    std::printf("peak memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
