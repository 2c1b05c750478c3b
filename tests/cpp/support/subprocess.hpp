#pragma once
// Runs a program with bytes on its standard input and collects its standard output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace nimbalo::testing {

struct Finished {
    int exit_code = -1;  // -1: killed by a signal, or still running at the limit and killed
    bool timed_out = false;
    std::string out;
};

// `env` entries "KEY=value" replace or add to the current environment; "KEY" alone removes it.
inline Finished run_with_input(const std::vector<std::string>& argv, const std::string& input,
                               std::chrono::milliseconds limit,
                               const std::vector<std::string>& env = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& change : env) {
            std::string key = change.substr(0, change.find('='));
            if (entry.starts_with(key + "=")) replaced = true;
        }
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& change : env)
        if (change.find('=') != std::string::npos) environment.push_back(change);
    std::vector<char*> envp, args;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    Finished result;
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        return result;
    }
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool in_open = true;
    if (input.empty()) close(in[1]), in_open = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {in_open ? in[1] : -1, POLLOUT, 0}};
        poll(fds, 2, static_cast<int>(left.count()));
        if (fds[0].revents) {
            char buf[4096];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            result.out.append(buf, static_cast<std::size_t>(n));
        }
        if (in_open && fds[1].revents) {
            ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 || written == input.size()) close(in[1]), in_open = false;
        }
    }
    if (in_open) close(in[1]);
    close(out[0]);
    int status = 0;
    if (result.timed_out) kill(pid, SIGKILL);
    // Output closed: give the process the rest of the limit to end.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
        }
        usleep(2000);
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace nimbalo::testing
