#include "ai_monitor/readers/registry.hpp"

#include <algorithm>

namespace nimbalo::ai_monitor {

namespace {

const ToolReader kReaders[] = {
    {"claude",
     [](const ReaderInput& in, AiScanCache& c) { return read_claude_status(in, c.claude); },
     [](AiScanCache& c) { dismiss_claude(c.claude); }},
    {"codex", [](const ReaderInput& in, AiScanCache& c) { return read_codex_status(in, c.codex); },
     [](AiScanCache& c) { dismiss_codex(c.codex); }},
    {"trae", [](const ReaderInput& in, AiScanCache& c) { return read_trae_status(in, c.trae); },
     [](AiScanCache& c) { dismiss_trae(c.trae); }},
};

}  // namespace

const ToolReader* find_tool_reader(std::string_view id) {
    auto it = std::find_if(std::begin(kReaders), std::end(kReaders),
                           [&](const ToolReader& r) { return r.id == id; });
    return it == std::end(kReaders) ? nullptr : &*it;
}

}  // namespace nimbalo::ai_monitor
