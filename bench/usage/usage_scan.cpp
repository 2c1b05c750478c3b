// usage_scan HOME SINCE_MS [--repeat N] [--append-each FILE]
// Prints the DailyUsage JSON of one scan, as get_daily_ai_usage replies it. With --repeat, runs
// N further scans in the same process (reusing what the first one read) and reports their times
// on standard error (wall and process CPU time); with --append-each, one more assistant turn is
// appended to FILE before each.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "token_stats/usage.hpp"

using namespace nimbalo::token_stats;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HOME SINCE_MS [--repeat N] [--append-each FILE]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path home = argv[1];
    const std::uint64_t since = std::strtoull(argv[2], nullptr, 10);
    int repeat = 0;
    std::string append_to;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--repeat")
            repeat = std::atoi(argv[i + 1]);
        else if (flag == "--append-each")
            append_to = argv[i + 1];
    }
    const std::string json = to_json(scan_daily_usage(home, since)).dump();
    std::printf("%s\n", json.c_str());
    auto cpu_ms = [] {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    std::vector<double> times, cpu_times;
    for (int i = 0; i < repeat; ++i) {
        if (!append_to.empty()) {
            std::ofstream(append_to, std::ios::app)
                << R"({"type":"assistant","requestId":"req_bench_)" << i
                << R"(","timestamp":"2100-01-01T00:00:00.000Z","message":{"id":"msg_bench_)" << i
                << R"(","model":"m","usage":{"input_tokens":1,"output_tokens":1}}})" << '\n';
        }
        const double cpu_start = cpu_ms();
        auto start = std::chrono::steady_clock::now();
        scan_daily_usage(home, since);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        cpu_times.push_back(cpu_ms() - cpu_start);
    }
    if (repeat > 0) {
        auto report = [&](const char* what, const std::vector<double>& values) {
            double sum = 0;
            for (double t : values) sum += t;
            std::vector<double> order = values;
            std::sort(order.begin(), order.end());
            std::fprintf(stderr,
                         "repeat %d %s: mean %.3f ms, median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                         repeat, what, sum / repeat, order[order.size() / 2],
                         order[order.size() * 9 / 10], order.back());
            if (std::getenv("USAGE_SCAN_TIMES")) {
                for (double t : values) std::fprintf(stderr, "%.3f ", t);
                std::fprintf(stderr, "\n");
            }
        };
        report("wall", times);
        report("cpu", cpu_times);
    }
    return 0;
}
