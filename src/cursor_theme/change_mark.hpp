#pragma once
// A change of the cursors under way (an apply or a restore), marked by a file in the application
// data folder that only the change's own end removes: a process that ended in the middle of one
// (killed, crashed) leaves the mark behind, and with it cursors on screen that no state file
// tells of. The process making the change holds a lock on the mark, so that another instance of
// the program tells a change under way from one left unfinished.
#include <filesystem>
#include <optional>

namespace nimbalo::cursor_theme {

inline constexpr const char* kChangeMarkFile = "cursor-theme-changing";

class ChangeMark {
  public:
    ChangeMark() = default;  // no mark: the change is made without one
    // Marks a change, waiting while another process holds the mark. When the folder cannot
    // hold one, the change goes ahead unmarked.
    static ChangeMark begin(const std::filesystem::path& data_dir);
    // The mark of a change that a process left unfinished, now held by this one; none when
    // there is no mark or a change is under way.
    static std::optional<ChangeMark> take_unfinished(const std::filesystem::path& data_dir);

    ChangeMark(ChangeMark&& other) noexcept;
    ChangeMark& operator=(ChangeMark&&) = delete;
    ChangeMark(const ChangeMark&) = delete;
    ChangeMark& operator=(const ChangeMark&) = delete;
    // Lets go of the mark; it stays unless the change finished.
    ~ChangeMark();

    // The change came to its end: the mark goes.
    void finish();

  private:
    ChangeMark(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace nimbalo::cursor_theme
