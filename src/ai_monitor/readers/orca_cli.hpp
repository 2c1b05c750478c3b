#pragma once
// Orca's command-line tool: its data folders and one bounded run of the tool.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai_monitor/places.hpp"

namespace nimbalo::ai_monitor {

inline constexpr std::chrono::milliseconds kOrcaRunLimit{2500};
inline constexpr std::size_t kOrcaOutputMax = 2 * 1024 * 1024;

// Orca's data folders, in the order they are looked at; each path once.
std::vector<std::filesystem::path> orca_data_dirs(const Places& places);

// The tool's standard output when it ended by itself within `limit` with exit status 0 and
// wrote valid UTF-8 (at most 2 MiB of it is read); none otherwise. The tool runs in a process
// group of its own, so a time-out kills whatever it started as well; Orca's session variables
// of the calling agent are not passed on.
std::optional<std::string> run_orca_cli(const std::filesystem::path& tool,
                                        const std::vector<std::string>& args,
                                        std::chrono::milliseconds limit = kOrcaRunLimit);

}  // namespace nimbalo::ai_monitor
