#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ai_monitor/state.hpp"
#include "ai_quota/store.hpp"
#include "app/backend.hpp"
#include "app/dispatcher.hpp"
#include "app/input_threads.hpp"
#include "app/pet_window.hpp"
#include "app/setup.hpp"
#include "bridge/start.hpp"
#include "common/fs.hpp"
#include "common/home.hpp"
#include "common/memory.hpp"
#include "config/app_context.hpp"
#include "cursor_theme/commands.hpp"
#include "shell/autostart_plugin.hpp"
#include "shell/process_plugin.hpp"
#include "shell/window_commands.hpp"
#include "updater/stage.hpp"
#include "zoma_widget/pending_card.hpp"
#include "zoma_widget/widget_prefs.hpp"

namespace nimbalo::app {

namespace {

// Background jobs may still run (an update check waiting on the network, a scan): the process
// ends here rather than waiting for them, and without running destructors under them.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

// How often the heap's free pages go back to the system over a long run.
constexpr std::chrono::seconds kHeapTrimInterval{60};

// What a killed atomic write of ours left in the app's own folders (the bridge folder is swept
// as the bridge starts).
void remove_stale_writes() {
    auto home = home_dir();
    if (!home) return;
    for (const auto& file : {ai_quota::quota_store_path(*home),
                             zoma_widget::zoma_widget_prefs_path(*home)})
        remove_stale_temp_files(file.parent_path());
}

}  // namespace

void run() {
    shell::App app(make_backend());
    keep_heap_trimmed(kHeapTrimInterval);

    // Managed state, in this order.
    app.manage(std::make_shared<ai_monitor::AiMonitorState>());
    auto bridge_state = std::make_shared<bridge::BridgeState>();
    app.manage(bridge_state);
    app.manage(std::make_shared<zoma_widget::PendingZomaCard>());

    // Plugins, in this order.
    shell::add_process_plugin(app);
    // The shell's own window and event calls, checked against the configured grants.
    shell::add_window_commands(app);
    shell::add_event_commands(app);

    // The configuration is one large value: it is built on a thread with a deep stack.
    auto context = config::build_app_context_on_thread();
    if (!context) {
        if (context.error() == "unable to create thread with 8MiB stack")
            std::fprintf(stderr, "%s\n", context.error().c_str());
        else
            std::fprintf(stderr, "the generated configuration failed during creation: %s\n",
                         context.error().c_str());
        end_process(101);
    }
    auto shared = std::make_shared<const config::AppContext>(std::move(*context));
    app.manage(cursor_theme::make_cursor_theme_service(app, shared->identity.identifier,
                                                       active_desktop_parts().cursor_registry,
                                                       ensure_input_tap));
    // The launch-at-login plugin needs the configured identifier for its entry's name.
    shell::add_autostart_plugin(app, shared->identity.identifier, shared->identity.product_name);
    // What an installation killed half-way left beside the program or in the temporary folder.
    updater::remove_stale_update_stages();
    remove_stale_writes();

    app.set_grant_check([shared](std::string_view window, std::string_view key) {
        return config::check_plugin_command(*shared, window, key);
    });
    register_page_commands(app, *shared);
    app.set_setup(
        [shared, bridge_state](shell::App& a) { return setup_app(a, *shared, bridge_state); });
    app.on_window_event(on_main_window_event);

    std::vector<shell::WindowDef> windows;
    if (shared->create_main_at_start) {
        windows.push_back(shared->main_window);
        // A software rasteriser cannot afford the pet's high tier; the page learns it from its
        // address (the web view hides the real renderer from it).
        DesktopParts parts = active_desktop_parts();
        if (parts.software_rendering && parts.software_rendering()) {
            windows.back().url = with_forced_tier(windows.back().url, "low");
            std::fprintf(stderr, "[nimbalo] software rendering: the pet uses its low tier\n");
        }
    }
    // By the time the loop has ended the pages have been closed and their storage written.
    end_process(app.run(windows));
}

}  // namespace nimbalo::app
