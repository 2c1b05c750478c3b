#pragma once
// The report card's page commands: opening the card window with a rendered poster, copying,
// sharing and saving the image, and asking the pet window for a new rendering.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace nimbalo::zoma_widget {

inline constexpr const char* kCardWindow = "zoma-card";

// What the card commands reach outside the shell.
struct CardLinks {
    // The folder of the cached image, and the folders a saved card goes to (the first that
    // takes it).
    std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
    std::function<std::vector<std::filesystem::path>()> save_folders;
    // Brings an installed chat application to the front (or starts it); false when it cannot.
    std::function<bool(const std::string& app_name)> open_app;
};

// The links of this desktop: folders by the identifier, applications through `open_app`.
CardLinks desktop_card_links(const std::string& identifier,
                             std::function<bool(const std::string&)> open_app);

// The card window: 800 x 624, centred, fixed size, decorated, above other windows.
shell::WindowDef card_window_def();

// "战报图片暂不存在" when nothing is at `path`; otherwise its bytes go to the clipboard as a PNG
// image ("复制图片失败: {}" when they cannot be read, "系统剪贴板写入图片失败" when the clipboard
// refuses them). Main thread.
std::expected<void, std::string> copy_png_to_clipboard(shell::Backend& backend,
                                                       const std::filesystem::path& path);

// The command sent to the pet window for a new rendering.
std::string card_refresh_command(const std::optional<std::string>& poster_theme, bool next_angle);

void register_zoma_card_commands(shell::App& app, CardLinks links);

}  // namespace nimbalo::zoma_widget
