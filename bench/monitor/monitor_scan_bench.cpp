// CPU time of the monitor's scan over a fixture home (see make_monitor_home): a scan where
// nothing changed, and a scan after one line was appended to the newest Claude Code and Codex
// logs. Usage: monitor_scan_bench <fixture home>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ai_monitor/reading.hpp"
#include "ai_monitor/scan.hpp"

using namespace nimbalo::ai_monitor;

namespace {

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <class F>
double cpu_ms(F f) {
    double start = thread_cpu_ms();
    f();
    return thread_cpu_ms() - start;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: monitor_scan_bench <fixture home>\n");
        return 2;
    }
    const std::filesystem::path home = argv[1];
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    AiMonitorState state;

    double first = cpu_ms([&] { scan_ai_tools(state); });

    std::vector<double> unchanged;
    for (int i = 0; i < 50; ++i) unchanged.push_back(cpu_ms([&] { scan_ai_tools(state); }));

    auto newest_claude = newest_file(home / ".claude/projects", 2, "jsonl");
    auto newest_codex = newest_file(home / ".codex/sessions", 4, "jsonl");
    std::vector<double> appended;
    for (int i = 0; i < 10; ++i) {
        std::ofstream(newest_claude->path, std::ios::app)
            << R"({"type":"assistant","message":{"stop_reason":"tool_use","content":[{"type":"text","text":"Running"}]}})"
            << "\n";
        std::ofstream(newest_codex->path, std::ios::app)
            << R"({"type":"event_msg","payload":{"type":"task_started"}})"
            << "\n";
        appended.push_back(cpu_ms([&] { scan_ai_tools(state); }));
    }

    std::printf("monitor scan over %s\n", home.c_str());
    std::printf("  first scan:                          %8.3f ms CPU\n", first);
    std::printf("  scan, nothing changed (median of 50): %8.3f ms CPU (target <= 5 ms)\n",
                median(unchanged));
    std::printf("  scan, nothing changed (worst of 50):  %8.3f ms CPU\n",
                *std::max_element(unchanged.begin(), unchanged.end()));
    std::printf("  scan after one appended line (median of 10): %8.3f ms CPU\n", median(appended));
    return median(unchanged) <= 5.0 ? 0 : 1;
}
