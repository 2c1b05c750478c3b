#pragma once
// An X server of a desktop test's own (Xvfb) on the first free display of a range.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace nimbalo::testing {

// The process id in the lock file of display n (the server that holds the number), or -1.
inline pid_t x_lock_holder(int n) {
    std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
    pid_t pid = -1;
    lock >> pid;
    return pid;
}

// Xvfb on the first free display of [first, last).
class XServer {
  public:
    explicit XServer(int first = 260, int last = 280) {
        namespace fs = std::filesystem;
        for (int n = first; n < last && display_.empty(); ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            pid_t pid = fork();
            if (pid == 0) {
                execlp("Xvfb", "Xvfb", (":" + std::to_string(n)).c_str(), "-screen", "0",
                       "640x480x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid < 0) return;
            // The number can be another server's that took it meanwhile: its lock file names
            // that server, and this one ends. A slow start (a loaded machine) gets 30 s.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                if (fs::exists(socket) && x_lock_holder(n) == pid) {
                    pid_ = pid;
                    display_ = ":" + std::to_string(n);
                    return;
                }
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (display_.empty() && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace nimbalo::testing
