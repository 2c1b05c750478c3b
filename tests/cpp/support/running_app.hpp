#pragma once
// An App on the headless backend whose main loop runs on a thread of its own, for tests that
// call commands the way pages do and read what the backend recorded.
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "shell/app.hpp"
#include "shell/headless/backend.hpp"

namespace nimbalo::testing {

struct InvokeResult {
    shell::Reply reply;
    std::thread::id answered_on;
};

class RunningApp {
  public:
    RunningApp() {
        auto backend = std::make_unique<shell::headless::HeadlessBackend>();
        backend_ = backend.get();
        app_ = std::make_unique<shell::App>(std::move(backend));
    }
    ~RunningApp() { stop(); }

    shell::App& app() { return *app_; }
    shell::headless::HeadlessBackend& backend() { return *backend_; }

    // Starts the loop (register commands and state before this).
    void start(std::vector<shell::WindowDef> windows = {}) {
        loop_ = std::thread([this, windows] { exit_code_ = app_->run(windows); });
        main_id_ = loop_.get_id();
    }

    // Ends the loop and waits for it; returns its exit code.
    int stop() {
        if (loop_.joinable()) {
            app_->exit(0);
            loop_.join();
        }
        return exit_code_;
    }
    // Waits for a loop that ends by itself (an exit requested by the code under test).
    int join() {
        if (loop_.joinable()) loop_.join();
        return exit_code_;
    }

    std::thread::id main_thread() const { return main_id_; }

    // Calls a command as a page would and waits for its one reply.
    InvokeResult invoke(std::string name, shell::Json args = shell::Json::object(),
                        bool bytes_payload = false, std::string window = "main") {
        auto promise = std::make_shared<std::promise<InvokeResult>>();
        auto future = promise->get_future();
        app_->handle_invoke(
            shell::Invoke{std::move(name), std::move(args), bytes_payload, std::move(window),
                          [promise](shell::Reply reply) {
                              promise->set_value({std::move(reply), std::this_thread::get_id()});
                          }});
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return {std::unexpected(shell::Json("test: no reply within 10 s")), {}};
        return future.get();
    }

    // Runs `fn` on the main thread and waits for it.
    template <class F>
    void on_main(F fn) {
        std::promise<void> done;
        app_->post_to_main([&] {
            fn();
            done.set_value();
        });
        done.get_future().wait();
    }

  private:
    shell::headless::HeadlessBackend* backend_;
    std::unique_ptr<shell::App> app_;
    std::thread loop_;
    std::thread::id main_id_;
    int exit_code_ = -1;
};

}  // namespace nimbalo::testing
