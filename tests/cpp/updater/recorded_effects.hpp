#pragma once
// What an installation starts, which folders it shows and how often it ends the program,
// recorded in place of all three.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "updater/check.hpp"

namespace nimbalo::testing {

class RecordedEffects {
  public:
    // The service's program starts, folder openings and exit go here; this must outlive the installations.
    void attach(updater::UpdaterService& service) {
        service.start_program = [this](const std::vector<std::string>& argv) {
            std::lock_guard lock(mutex_);
            started_.push_back(argv);
            return std::expected<void, std::string>();
        };
        service.exit_app = [this](shell::App&) { exits_ += 1; };
        service.open_folder = [this](const std::string& folder) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex_);
            opened_.push_back(folder);
            if (open_failure_) return std::unexpected(*open_failure_);
            return {};
        };
    }
    // Every folder shown to the user from now on fails with `error`.
    void fail_opening(std::string error) {
        std::lock_guard lock(mutex_);
        open_failure_ = std::move(error);
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<std::vector<std::string>> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int exits() const { return exits_; }
    // Every installation that succeeds ends in the delayed exit, which reaches back here.
    bool wait_for_exit() {
        for (int i = 0; i < 1000 && exits_ == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return exits_ == 1;
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<std::string>> started_;
    std::vector<std::string> opened_;
    std::optional<std::string> open_failure_;
    std::atomic<int> exits_{0};
};

}  // namespace nimbalo::testing
