#pragma once
// Walks of the log folders. The folder listings and file metadata are remembered and watched
// with inotify, so that a walk of an unchanged tree asks the system nothing; folders that cannot
// be watched (other file systems, no watches left) are listed again on every walk.
#include <cstdint>
#include <string>
#include <vector>

#include "token_stats/log_cache.hpp"

namespace nimbalo::token_stats {

// The ".jsonl" files below `folder` (depth 1 = the folder itself) modified at or after
// `since_ms`, in listing order. Links to files are followed; links to folders only when the
// folder lies inside `folder`, so a link to ".." or "/" never takes the walk out of the tree.
// Each folder and each file (by device and inode) is taken once, however many paths reach it.
// Files of any size are listed: their readers apply the size rule for other tools' files.
std::vector<FoundFile> find_log_files(const std::string& folder, unsigned depth,
                                      std::uint64_t since_ms);

// Forgets every remembered listing and removes the watches.
void clear_log_walks();

}  // namespace nimbalo::token_stats
