// Peak memory while agents report ever new ids through set_ai_progress: the progress map, the
// lists each call emits, the page event log and an event stream's queue must all stay bounded,
// so the peak stops growing once the map is full.
//
//   progress_memory [ids]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bridge/state.hpp"
#include "bridge/tools.hpp"
#include "shell/headless/backend.hpp"
#include "../support/proc_status.hpp"

namespace {

using namespace nimbalo;

}  // namespace

int main(int argc, char** argv) {
    const int ids = argc > 1 ? std::atoi(argv[1]) : 10000;
    shell::App app(std::make_unique<shell::headless::HeadlessBackend>());
    // The main loop runs as in the headless app: it records what pages would be sent.
    std::thread([&app] { app.run({}); }).detach();
    bridge::BridgeState state;
    // One overlay connected that never reads: its queue fills and it is dropped, as in use.
    auto [sender, receiver] = bridge::new_subscriber_channel();
    state.subscribers.push_back(std::move(sender));
    const std::string detail(100, 'd');
    std::printf("set_ai_progress with %d new ids (map cap %zu)\n", ids, bridge::kMaxMcpProgress);
    std::printf("  %8s %12s %12s %10s\n", "ids", "peak KiB", "now KiB", "entries");
    long first_full_peak = 0, last_peak = 0;
    for (int i = 1; i <= ids; ++i) {
        Json args{{"id", "agent-" + std::to_string(i)},
                  {"state", "working"},
                  {"detail", detail},
                  {"say", "step " + std::to_string(i)}};
        if (!bridge::dispatch_bridge_tool(state, app, "set_ai_progress", args)) {
            std::printf("  call %d failed\n", i);
            return 1;
        }
        if (i == 500 || i == 1000 || i == 2000 || i == 5000 || i == ids) {
            long peak = bench::status_kib("VmHWM:");
            std::size_t entries = 0;
            {
                std::lock_guard lock(state.data_mutex);
                entries = state.data.mcp_progress.size();
            }
            std::printf("  %8d %12ld %12ld %10zu\n", i, peak, bench::status_kib("VmRSS:"), entries);
            if (i == 2000) first_full_peak = peak;
            last_peak = peak;
        }
    }
    if (first_full_peak > 0)
        std::printf("  peak growth from 2,000 to %d ids: %ld KiB\n", ids, last_peak - first_full_peak);
    std::fflush(stdout);
    std::_Exit(0);
}
