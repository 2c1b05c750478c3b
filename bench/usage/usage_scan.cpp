// usage_scan HOME SINCE_MS [--repeat N] [--append-each FILE]
// Prints the DailyUsage JSON of one scan, as get_daily_ai_usage replies it. With --repeat, runs
// N further scans in the same process (reusing what the first one read) and reports their times
// on standard error; with --append-each, one more assistant turn is appended to FILE before each.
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
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) {
        if (!append_to.empty()) {
            std::ofstream(append_to, std::ios::app)
                << R"({"type":"assistant","requestId":"req_bench_)" << i
                << R"(","timestamp":"2100-01-01T00:00:00.000Z","message":{"id":"msg_bench_)" << i
                << R"(","model":"m","usage":{"input_tokens":1,"output_tokens":1}}})" << '\n';
        }
        auto start = std::chrono::steady_clock::now();
        scan_daily_usage(home, since);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    if (repeat > 0) {
        double sum = 0;
        for (double t : times) sum += t;
        std::vector<double> order = times;
        std::sort(order.begin(), order.end());
        std::fprintf(stderr, "repeat %d: mean %.3f ms, median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                     repeat, sum / repeat, order[order.size() / 2], order[order.size() * 9 / 10],
                     order.back());
        if (std::getenv("USAGE_SCAN_TIMES")) {
            for (double t : times) std::fprintf(stderr, "%.3f ", t);
            std::fprintf(stderr, "\n");
        }
    }
    return 0;
}
