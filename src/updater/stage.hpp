#pragma once
// The private folder (0700) an installation works in: ".nimbalo-update-XXXXXX" beside the
// program file, so that the new copy is renamed over the old one on one file system, or in the
// temporary folder when the program's folder cannot be written. It is locked while in use and
// removed with its contents when done; one that a killed installation left behind is removed at
// the next start.
#include <expected>
#include <filesystem>
#include <string>

namespace nimbalo::updater {

class Stage {
  public:
    static std::expected<Stage, std::string> create(const std::filesystem::path& folder);
    Stage(Stage&& other) noexcept;
    Stage& operator=(Stage&&) = delete;
    ~Stage();

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }  // the folder itself, open and locked

  private:
    Stage(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

// $TMPDIR when it is absolute, else /tmp.
std::filesystem::path temp_folder();

// Removes the stages in `folder` that no installation holds.
void remove_stale_stages(const std::filesystem::path& folder);

// At start: the stale stages beside this program's file and in the temporary folder.
void remove_stale_update_stages();

}  // namespace nimbalo::updater
