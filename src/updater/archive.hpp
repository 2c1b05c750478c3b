#pragma once
// Unpacking a release archive (tar, gzip-compressed or not) into a folder. Entries that would
// land outside that folder are refused before anything is written: absolute names, ".."
// components, links whose target leaves the folder, entries below a link, and anything but files,
// folders and links.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace nimbalo::updater {

// `into` must exist and be empty; on failure it may hold part of the archive.
std::expected<void, std::string> extract_archive(std::string_view bytes,
                                                 const std::filesystem::path& into);

}  // namespace nimbalo::updater
