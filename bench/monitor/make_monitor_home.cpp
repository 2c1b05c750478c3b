// Writes a fixture home for the monitor benchmark: about `--gb` GB (default 1) of Claude Code
// and Codex conversation logs in their usual folder shapes, plus Trae's agent folder and a custom
// status file. Usage: make_monitor_home <folder> [--gb N]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string claude_line(int i) {
    return R"({"type":"assistant","uuid":")" + std::to_string(i) +
           R"(","message":{"role":"assistant","stop_reason":"end_turn","content":[{"type":"text","text":"Refactored the module and ran the tests; )" +
           std::string(300, 'x') + R"("}],"usage":{"input_tokens":1200,"output_tokens":340}}})" +
           "\n";
}

std::string codex_line(int i) {
    return R"({"timestamp":"2025-01-02T10:00:00Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"step )" +
           std::to_string(i) + " " + std::string(300, 'y') + R"("}]}})" + "\n";
}

void write_log(const fs::path& path, std::uint64_t bytes, std::string (*line)(int)) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (int i = 0; block.size() < 256 * 1024; ++i) block += line(i);
    for (std::uint64_t written = 0; written < bytes; written += block.size()) out << block;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_monitor_home <folder> [--gb N]\n");
        return 2;
    }
    const fs::path home = argv[1];
    double gb = 1.0;
    if (argc >= 4 && std::string(argv[2]) == "--gb") gb = std::atof(argv[3]);
    const std::uint64_t total = static_cast<std::uint64_t>(gb * 1024 * 1024 * 1024);
    const int files_per_tool = 800;
    const std::uint64_t per_file = total / 2 / files_per_tool;

    for (int i = 0; i < files_per_tool; ++i) {
        write_log(home / ".claude/projects" / ("-home-user-project-" + std::to_string(i % 40)) /
                      ("session-" + std::to_string(i) + ".jsonl"),
                  per_file, claude_line);
        char day[32];
        std::snprintf(day, sizeof day, "2025/%02d/%02d", 1 + i / 28 % 12, 1 + i % 28);
        write_log(home / ".codex/sessions" / day / ("rollout-" + std::to_string(i) + ".jsonl"),
                  per_file, codex_line);
    }
    std::ofstream(home / ".codex/.codex-global-state.json")
        << R"({"electron-thread-read-state-v1":{"unreadByIdentity":{"acct":{"t1":[1]}}}})";
    for (const char* entry : {"database.db", "database.db-wal"}) {
        fs::create_directories(home / ".config/Trae/ModularData/ai-agent/snapshot");
        std::ofstream(home / ".config/Trae/ModularData/ai-agent" / entry) << "data";
    }
    fs::create_directories(home / ".config/nimbalo");
    std::ofstream(home / ".config/nimbalo/ai-status.json") << R"([["bot",null,"idle"]])";
    std::printf("fixture home %s: %d Claude and %d Codex logs, %.2f GB\n", home.c_str(),
                files_per_tool, files_per_tool,
                static_cast<double>(per_file) * 2 * files_per_tool / (1024.0 * 1024 * 1024));
    return 0;
}
