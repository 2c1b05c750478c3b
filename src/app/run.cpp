#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "app/backend.hpp"
#include "app/dispatcher.hpp"
#include "shell/process_plugin.hpp"
#include "zoma_widget/pending_card.hpp"

namespace nimbalo::app {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

// What the configuration thread hands back.
struct AppContext {
    std::vector<shell::WindowDef> windows;
};

AppContext build_app_context() {
    return {{main_window_def()}};
}

struct ContextJob {
    std::optional<AppContext> context;
    bool failed = false;
};

void* app_context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = build_app_context();
    } catch (...) {
        job->failed = true;
    }
    return nullptr;
}

// The configuration is one large value: build it where a deep stack is available.
std::expected<AppContext, int> build_on_large_stack() {
    ContextJob job;
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0 &&
                   pthread_attr_setstacksize(&attr, kConfigStack) == 0 &&
                   pthread_create(&thread, &attr, app_context_thread, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        return std::unexpected(101);
    }
    pthread_join(thread, nullptr);
    if (job.failed || !job.context) {
        std::fputs("the generated configuration failed during creation\n", stderr);
        return std::unexpected(101);
    }
    return std::move(*job.context);
}

}  // namespace

shell::WindowDef main_window_def() {
    shell::WindowDef def;
    def.label = "main";
    def.url = "index.html";
    def.title = "Nimbalo";
    def.width = 560;
    def.height = 636;
    def.decorations = false;
    def.transparent = true;
    def.shadow = false;
    def.always_on_top = true;
    def.skip_taskbar = true;
    def.resizable = false;
    def.focus = false;
    def.visible = true;
    return def;
}

int run() {
    shell::App app(make_backend());

    // Managed state, in this order.
    app.manage(std::make_shared<zoma_widget::PendingZomaCard>());

    // Plugins, in this order.
    shell::add_process_plugin(app);

    register_page_commands(app);

    auto context = build_on_large_stack();
    if (!context) return context.error();
    return app.run(context->windows);
}

}  // namespace nimbalo::app
