#pragma once
// Child processes: argument vectors only (never a shell string), close-on-exec descriptors,
// always reaped.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace nimbalo {

struct ProcessOptions {
    std::chrono::milliseconds timeout{10000};
    bool own_process_group = true;  // a time-out kills the whole group
    std::optional<std::string> stdin_text;
    std::size_t max_output = 16 * 1024 * 1024;
    // Names of environment variables the child does not inherit.
    std::vector<std::string> unset_env;
};

struct ProcessResult {
    int exit_code = -1;  // -1 when killed by a signal
    bool timed_out = false;
    std::string out;
    std::string err;
};

std::expected<ProcessResult, std::string> run_process(const std::vector<std::string>& argv,
                                                      const ProcessOptions& options = {});
// Starts a detached child (reaped, not waited for): xdg-open and friends.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);
// The same, waiting up to `wait` for the child to end: its exit code (-1 when a signal ended
// it), or none while it still runs (it is left running and reaped when it ends).
std::expected<std::optional<int>, std::string> spawn_detached_and_wait(
    const std::vector<std::string>& argv, std::chrono::milliseconds wait);
// Finds `name` on PATH, skipping empty and relative entries.
std::optional<std::string> find_on_path(const std::string& name);

}  // namespace nimbalo
