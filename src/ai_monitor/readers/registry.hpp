#pragma once
// The readers of the built-in tools. A tool without a reader yet shows as idle with its
// presence test. Adding a tool's reader: its file in readers/, its memory in AiScanCache and
// one row here.
#include <span>
#include <string_view>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/state.hpp"

namespace nimbalo::ai_monitor {

struct ToolReader {
    std::string_view id;
    AiStatus (*read)(const ReaderInput&, AiScanCache&);
    void (*dismiss)(AiScanCache&);  // clears the tool's hold
};

const ToolReader* find_tool_reader(std::string_view id);

}  // namespace nimbalo::ai_monitor
