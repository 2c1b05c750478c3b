#include "shell/app.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include "common/process.hpp"
#include "common/program_file.hpp"
#include "shell/pool.hpp"

namespace nimbalo::shell {

namespace {

constexpr std::size_t kWorkerThreads = 4;
constexpr auto kFixedIdle = std::chrono::minutes(10);     // fixed workers only re-check
constexpr auto kBlockingIdle = std::chrono::seconds(10);  // growing pool threads leave

std::string fill(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// "plugin:<p>|<c>" -> "<c>".
std::string_view plugin_command(std::string_view key) {
    auto bar = key.find('|');
    return bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1);
}

// Wraps a reply slot so that it is answered at most once, whatever the callers do.
std::function<void(Reply)> once(std::function<void(Reply)> respond) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [respond = std::move(respond), done](Reply reply) {
        if (done->exchange(true) || !respond) return;
        try {
            respond(std::move(reply));
        } catch (...) {
            std::fputs("[nimbalo] a command reply could not be delivered\n", stderr);
        }
    };
}

Reply run_body(const Command& command, CommandCall& call) {
    std::string reason;
    try {
        return command.body(call);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown error";
    }
    if (command.abnormal_end.empty()) return std::unexpected(Json(reason));
    return std::unexpected(Json(fill(command.abnormal_end, reason)));
}

}  // namespace

struct App::Impl {
    mutable std::mutex mutex;  // states, commands, hooks
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;
    std::map<std::string, std::shared_ptr<const Command>, std::less<>> commands;
    GrantCheck grant_check;
    std::function<std::expected<void, std::string>(App&)> setup;
    std::function<void(App&, const WindowEvent&)> window_hook;
    std::map<std::string, std::function<void(App&, const WindowEvent&)>, std::less<>>
        window_handlers;
    ThreadPool blocking{0, kBlockingIdle};
    ThreadPool workers{kWorkerThreads, kFixedIdle};
};

App::App(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), impl_(std::make_unique<Impl>()) {
    impl_->grant_check = [](std::string_view,
                            std::string_view key) -> std::expected<void, std::string> {
        return std::unexpected(fill("Command {} not allowed by ACL", plugin_command(key)));
    };
    backend_->attach(*this);
}

// Running jobs may still use the App: let them finish while everything is in place.
App::~App() {
    impl_->workers.shutdown();
    impl_->blocking.shutdown();
}

void App::manage_erased(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(impl_->mutex);
    impl_->states.try_emplace(type, std::move(value));  // the first value of a type stays
}

std::shared_ptr<void> App::state_erased(std::type_index type) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->states.find(type);
    return it == impl_->states.end() ? nullptr : it->second;
}

void App::add_command(Command command) {
    auto shared = std::make_shared<const Command>(std::move(command));
    std::lock_guard lock(impl_->mutex);
    impl_->commands[shared->name] = std::move(shared);
}

std::optional<RunsOn> App::runs_on(std::string_view name) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->commands.find(name);
    if (it == impl_->commands.end()) return std::nullopt;
    return it->second->runs_on;
}

std::vector<std::string> App::command_names() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> names;
    for (const auto& [name, _] : impl_->commands) names.push_back(name);
    return names;
}

void App::set_grant_check(GrantCheck check) {
    std::lock_guard lock(impl_->mutex);
    impl_->grant_check = std::move(check);
}

void App::handle_invoke(Invoke invoke) {
    auto respond = once(std::move(invoke.respond));
    std::shared_ptr<const Command> command;
    GrantCheck grant_check;
    {
        std::lock_guard lock(impl_->mutex);
        if (auto it = impl_->commands.find(invoke.command); it != impl_->commands.end())
            command = it->second;
        grant_check = impl_->grant_check;
    }

    std::string_view name = invoke.command;
    if (name.starts_with("plugin:")) {
        // The grant table knows every plugin command, implemented here or not.
        std::expected<void, std::string> granted =
            grant_check
                ? grant_check(invoke.window, name)
                : std::unexpected(fill("Command {} not allowed by ACL", plugin_command(name)));
        if (!granted) return respond(std::unexpected(Json(granted.error())));
        if (!command)
            return respond(
                std::unexpected(Json(fill("Command {} not found", plugin_command(name)))));
    } else if (!command) {
        return respond(std::unexpected(Json(fill("Command {} not found", name))));
    }

    auto job = [this, command, respond, args = std::move(invoke.args), bytes = invoke.bytes_payload,
                window = std::move(invoke.window)]() mutable {
        CommandCall call{*this, command->name, std::move(args), bytes, std::move(window)};
        respond(run_body(*command, call));
    };
    switch (command->runs_on) {
        case RunsOn::Main:
            post_to_main(std::move(job));
            break;
        case RunsOn::Task:
            spawn(std::move(job));
            break;
        case RunsOn::TaskPool:
            spawn_blocking(std::move(job));
            break;
    }
}

void App::emit(std::string_view event, const Json& payload) {
    emit_to("", event, payload);
}

void App::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    post_to_main([this, label = std::string(label), event = std::string(event), payload] {
        backend_->emit(label, event, payload);
    });
}

void App::set_setup(std::function<std::expected<void, std::string>(App&)> setup) {
    std::lock_guard lock(impl_->mutex);
    impl_->setup = std::move(setup);
}

void App::on_window_event(std::function<void(App&, const WindowEvent&)> hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->window_hook = std::move(hook);
}

void App::on_window_event_of(std::string label,
                             std::function<void(App&, const WindowEvent&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->window_handlers[std::move(label)] = std::move(handler);
}

void App::dispatch_window_event(const WindowEvent& event) {
    std::function<void(App&, const WindowEvent&)> hook, handler;
    {
        std::lock_guard lock(impl_->mutex);
        hook = impl_->window_hook;
        if (auto it = impl_->window_handlers.find(event.label); it != impl_->window_handlers.end())
            handler = it->second;
    }
    for (const auto* fn : {&hook, &handler}) {
        if (!*fn) continue;
        try {
            (*fn)(*this, event);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[nimbalo] window event hook failed: %s\n", e.what());
        } catch (...) {
            std::fputs("[nimbalo] window event hook failed\n", stderr);
        }
    }
}

void App::post_to_main(std::function<void()> fn) {
    if (backend_->on_main_thread()) {
        try {
            fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[nimbalo] main-thread job failed: %s\n", e.what());
        } catch (...) {
            std::fputs("[nimbalo] main-thread job failed\n", stderr);
        }
        return;
    }
    backend_->post_to_main(std::move(fn));
}

bool App::on_main_thread() const {
    return backend_->on_main_thread();
}

void App::spawn(std::function<void()> task) {
    impl_->workers.submit(std::move(task));
}

void App::spawn_blocking(std::function<void()> job) {
    impl_->blocking.submit(std::move(job));
}

int App::run(const std::vector<WindowDef>& initial_windows) {
    return backend_->run([this, initial_windows] {
        auto fatal = [this](const std::string& error) {
            std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
            std::fflush(stderr);
            backend_->request_exit(101);
        };
        for (const auto& def : initial_windows) {
            if (auto created = backend_->create_window(def); !created)
                return fatal(created.error());
        }
        std::function<std::expected<void, std::string>(App&)> setup;
        {
            std::lock_guard lock(impl_->mutex);
            setup = impl_->setup;
        }
        if (!setup) return;
        std::expected<void, std::string> result;
        try {
            result = setup(*this);
        } catch (const std::exception& e) {
            result = std::unexpected(std::string(e.what()));
        } catch (...) {
            result = std::unexpected(std::string("unknown error"));
        }
        if (!result) fatal(result.error());
    });
}

void App::exit(int code) {
    post_to_main([this, code] { backend_->request_exit(code); });
}

void App::restart() {
    // A new instance with the same arguments, then the orderly end of this one.
    std::vector<std::string> argv;
    if (std::FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
        std::string arg;
        for (int c; (c = std::fgetc(f)) != EOF;) {
            if (c == 0) {
                argv.push_back(std::move(arg));
                arg.clear();
            } else {
                arg.push_back(static_cast<char>(c));
            }
        }
        std::fclose(f);
    }
    auto program = program_file();
    if (argv.empty()) argv.emplace_back();
    argv[0] = program ? program->path.string() : "/proc/self/exe";
    if (auto started = spawn_detached(argv); !started) {
        // Without a new instance this one stays.
        std::fprintf(stderr, "[nimbalo] restart failed: %s\n", started.error().c_str());
        return;
    }
    exit(0);
}

}  // namespace nimbalo::shell
