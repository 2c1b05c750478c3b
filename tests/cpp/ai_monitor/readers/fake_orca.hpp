#pragma once
// A stand-in for Orca's command-line tool: a shell script that records its arguments and
// answers each call with a recorded output, exit status and delay.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nimbalo::ai_monitor::testing {

class FakeOrca {
  public:
    explicit FakeOrca(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        tool_ = dir_ / "orca";
        std::ofstream(tool_) << "#!/bin/sh\n"
                             << "d='" << dir_.string() << "'\n"
                             << "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                             << "case \"$1\" in worktree) f=\"$d/worktrees\" ;; "
                             << "bot) f=\"$d/bot-$5\" ;; env) env; exit 0 ;; *) exit 9 ;; esac\n"
                             << "[ -f \"$f.run\" ] && . \"$f.run\"\n"
                             << "[ -f \"$f\" ] && cat \"$f\"\n"
                             << "[ -f \"$f.exit\" ] && exit \"$(cat \"$f.exit\")\"\n"
                             << "exit 0\n";
        ::chmod(tool_.c_str(), 0755);
    }
    const std::filesystem::path& tool() const { return tool_; }

    // The answer to the worktree listing ("worktrees") or to one bot ("bot-<name>").
    void answer(const std::string& call, const std::string& out, int exit_code = 0,
                const std::string& before = "") const {
        std::ofstream(dir_ / call, std::ios::trunc) << out;
        std::filesystem::remove(dir_ / (call + ".exit"));
        std::filesystem::remove(dir_ / (call + ".run"));
        if (exit_code != 0) std::ofstream(dir_ / (call + ".exit")) << exit_code;
        if (!before.empty()) std::ofstream(dir_ / (call + ".run")) << before << "\n";
    }
    std::string calls() const {
        std::ifstream in(dir_ / "calls");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void clear_calls() const { std::filesystem::remove(dir_ / "calls"); }

  private:
    std::filesystem::path dir_;
    std::filesystem::path tool_;
};

}  // namespace nimbalo::ai_monitor::testing
