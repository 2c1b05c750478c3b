#include "common/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/detached.hpp"

extern char** environ;

namespace nimbalo {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    int read = -1, write = -1;
};

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Descriptors the child needs are dup2'ed onto 0..2 by the spawn actions; every descriptor we
// open is close-on-exec so no other child inherits it.
bool make_pipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read = fds[0];
    p.write = fds[1];
    return true;
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Writes to a pipe whose reader may be gone without letting SIGPIPE end the process: the signal
// is blocked in this thread for the write, and a SIGPIPE raised by it is taken off the thread's
// pending set again (unless one was already pending before).
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_set, old_mask, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    ssize_t n = ::write(fd, data, size);
    int err = errno;
    if (n < 0 && err == EPIPE && !was_pending) {
        struct timespec zero {};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = err;
    return n;
}

// A child started with posix_spawn: signal dispositions reset to default and an empty signal
// mask, so an ignored SIGPIPE or a blocked signal of ours does not leak into it.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        sigset_t defaults, empty;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTIN, SIGTTOU,
                        SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM})
            sigaddset(&defaults, sig);
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &empty);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::expected<std::string, std::string> resolve_program(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return std::unexpected(std::string("empty command"));
    for (const std::string& arg : argv)
        if (arg.find('\0') != std::string::npos)
            return std::unexpected("argument contains a NUL byte: " + argv[0]);
    if (argv[0].find('/') != std::string::npos) return argv[0];
    if (auto found = find_on_path(argv[0])) return *found;
    return std::unexpected(argv[0] + ": command not found");
}

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// The environment without the variables named in `unset`; pointers into `environ`.
std::vector<char*> child_environment(const std::vector<std::string>& unset) {
    std::vector<char*> out;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        if (std::find(unset.begin(), unset.end(), name) == unset.end()) out.push_back(*e);
    }
    out.push_back(nullptr);
    return out;
}

int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int decode_status(int status) {
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends what can be read now; false at end of file or error.
bool drain(int fd, std::string& into, std::size_t cap) {
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(n),
                                                     cap > into.size() ? cap - into.size() : 0);
            into.append(buf, keep);  // beyond the cap the output is read and dropped
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // Empty and relative entries would resolve against the working folder: skipped.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::expected<ProcessResult, std::string> run_process(const std::vector<std::string>& argv,
                                                      const ProcessOptions& options) {
    auto program = resolve_program(argv);
    if (!program) return std::unexpected(program.error());

    Pipe out, err, in;
    if (!make_pipe(out) || !make_pipe(err) || (options.stdin_text && !make_pipe(in))) {
        int e = errno;
        for (int* fd : {&out.read, &out.write, &err.read, &err.write, &in.read, &in.write})
            close_fd(*fd);
        return std::unexpected(std::string("cannot create pipes: ") + std::strerror(e));
    }

    SpawnSetup setup;
    if (options.stdin_text)
        posix_spawn_file_actions_adddup2(&setup.actions, in.read, 0);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write, 2);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attr, 0);
    }
    posix_spawnattr_setflags(&setup.attr, flags);

    auto args = c_argv(argv);
    auto env = child_environment(options.unset_env);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, args.data(),
                         options.unset_env.empty() ? environ : env.data());
    close_fd(out.write);
    close_fd(err.write);
    close_fd(in.read);
    if (rc != 0) {
        close_fd(out.read);
        close_fd(err.read);
        close_fd(in.write);
        return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(rc));
    }

    set_nonblocking(out.read);
    set_nonblocking(err.read);
    std::string_view input;
    if (options.stdin_text) {
        input = *options.stdin_text;
        set_nonblocking(in.write);
        if (input.empty()) close_fd(in.write);
    }
    int pidfd = pidfd_open(pid);

    ProcessResult result;
    const auto deadline = Clock::now() + options.timeout;
    bool exited = false;
    int poll_error = 0;
    int status = 0;
    while (!exited) {
        auto now = Clock::now();
        if (now >= deadline) {
            result.timed_out = true;
            break;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        // Without a pidfd the child's end is checked every 20 ms.
        int wait_ms = static_cast<int>(pidfd >= 0 ? std::min<long long>(left, 60'000)
                                                  : std::min<long long>(left, 20));
        pollfd fds[4];
        nfds_t n = 0;
        int idx_out = -1, idx_err = -1, idx_in = -1, idx_pid = -1;
        if (out.read >= 0) idx_out = static_cast<int>(n), fds[n++] = {out.read, POLLIN, 0};
        if (err.read >= 0) idx_err = static_cast<int>(n), fds[n++] = {err.read, POLLIN, 0};
        if (in.write >= 0) idx_in = static_cast<int>(n), fds[n++] = {in.write, POLLOUT, 0};
        if (pidfd >= 0) idx_pid = static_cast<int>(n), fds[n++] = {pidfd, POLLIN, 0};
        int ready = ::poll(fds, n, wait_ms);
        if (ready < 0 && errno != EINTR) {
            poll_error = errno;
            break;
        }
        if (ready > 0) {
            if (idx_out >= 0 && fds[idx_out].revents &&
                !drain(out.read, result.out, options.max_output))
                close_fd(out.read);
            if (idx_err >= 0 && fds[idx_err].revents &&
                !drain(err.read, result.err, options.max_output))
                close_fd(err.read);
            if (idx_in >= 0 && fds[idx_in].revents) {
                ssize_t w =
                    input.empty() ? 0 : write_no_sigpipe(in.write, input.data(), input.size());
                if (w > 0) input.remove_prefix(static_cast<std::size_t>(w));
                if (input.empty() || (w < 0 && errno != EAGAIN && errno != EINTR))
                    close_fd(in.write);  // done, or the child stopped reading (EPIPE)
            }
        }
        if (idx_pid < 0 || (ready > 0 && fds[idx_pid].revents)) {
            pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) exited = true;
            if (w < 0 && errno == ECHILD) exited = true, status = -1;  // reaped elsewhere
        }
    }

    if (exited) {
        // What the child wrote before it ended is still in the pipes; descendants that keep the
        // pipes open are not waited for.
        if (out.read >= 0) drain(out.read, result.out, options.max_output);
        if (err.read >= 0) drain(err.read, result.err, options.max_output);
        result.exit_code = decode_status(status);
    } else {
        ::kill(options.own_process_group ? -pid : pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exit_code = -1;
    }
    for (int* fd : {&out.read, &err.read, &in.write, &pidfd}) close_fd(*fd);
    if (poll_error != 0)
        return std::unexpected("waiting for " + argv[0] + " failed: " + std::strerror(poll_error));
    return result;
}

std::expected<std::optional<int>, std::string> spawn_detached_and_wait(
    const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
    auto program = resolve_program(argv);
    if (!program) return std::unexpected(program.error());
    SpawnSetup setup;
    // No descriptor of ours reaches the child: in MCP mode our stdout carries the protocol.
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null",
                                         fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    auto args = c_argv(argv);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(rc));
    // The child is reaped by a thread of its own so that it never stays a zombie; the end it
    // saw is told to a caller still waiting.
    try {
        return wait_detached_until(
            [pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            },
            std::chrono::steady_clock::now() + wait);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("cannot watch the started process: ") + e.what());
    }
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
    auto started = spawn_detached_and_wait(argv, std::chrono::milliseconds(0));
    if (!started) return std::unexpected(started.error());
    return {};
}

}  // namespace nimbalo
