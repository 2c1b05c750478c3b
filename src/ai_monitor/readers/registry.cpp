#include "ai_monitor/readers/registry.hpp"

#include <algorithm>

namespace nimbalo::ai_monitor {

namespace {

const ToolReader kReaders[] = {
    {"orca", [](const ReaderInput& in, AiScanCache& c) { return read_orca_status(in, c.orca); },
     [](AiScanCache& c) { dismiss_orca(c.orca); }},
    {"antigravity",
     [](const ReaderInput& in, AiScanCache& c) {
         return read_antigravity_status(in, c.antigravity);
     },
     [](AiScanCache& c) { dismiss_antigravity(c.antigravity); }},
    {"workbuddy",
     [](const ReaderInput& in, AiScanCache& c) { return read_workbuddy_status(in, c.workbuddy); },
     [](AiScanCache& c) { dismiss_workbuddy(c.workbuddy); }},
    {"claude",
     [](const ReaderInput& in, AiScanCache& c) { return read_claude_status(in, c.claude); },
     [](AiScanCache& c) { dismiss_claude(c.claude); }},
    {"codex", [](const ReaderInput& in, AiScanCache& c) { return read_codex_status(in, c.codex); },
     [](AiScanCache& c) { dismiss_codex(c.codex); }},
    {"trae", [](const ReaderInput& in, AiScanCache& c) { return read_trae_status(in, c.trae); },
     [](AiScanCache& c) { dismiss_trae(c.trae); }},
    {"devin", [](const ReaderInput& in, AiScanCache& c) { return read_devin_status(in, c.devin); },
     [](AiScanCache& c) { dismiss_devin(c.devin); }},
    {"deepseek_harness",
     [](const ReaderInput& in, AiScanCache& c) {
         return read_deepseek_harness_status(in, c.deepseek_harness);
     },
     [](AiScanCache& c) { dismiss_deepseek_harness(c.deepseek_harness); }},
    {"doubao",
     [](const ReaderInput& in, AiScanCache& c) {
         return read_doubao_status(kDoubao, in, c.doubao);
     },
     [](AiScanCache& c) { dismiss_doubao(c.doubao); }},
    {"doubao_work",
     [](const ReaderInput& in, AiScanCache& c) {
         return read_doubao_status(kDoubaoWork, in, c.doubao_work);
     },
     [](AiScanCache& c) { dismiss_doubao(c.doubao_work); }},
};

}  // namespace

const ToolReader* find_tool_reader(std::string_view id) {
    auto it = std::find_if(std::begin(kReaders), std::end(kReaders),
                           [&](const ToolReader& r) { return r.id == id; });
    return it == std::end(kReaders) ? nullptr : &*it;
}

}  // namespace nimbalo::ai_monitor
