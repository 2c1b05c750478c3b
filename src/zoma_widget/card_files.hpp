#pragma once
// The report card's files: the PNG data URL from the pet page, file names that stay inside
// their folder, and the folders the card is cached in and saved to.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nimbalo::zoma_widget {

inline constexpr const char* kCachedCardName = "zoma-card-latest.png";
inline constexpr const char* kDefaultCardName = "Nimbalo-Report.png";

// The image bytes of "data:image/png;base64,<standard Base64>". Anything else fails before a
// byte is written: no comma or another media type "bad data url", a bad Base64 text the
// decoder's reason.
std::expected<std::string, std::string> decode_card_data_url(std::string_view data_url);

// Strict Base64 (RFC 4648 section 4): padding required, spare bits zero, nothing else allowed.
std::expected<std::string, std::string> decode_base64(std::string_view text);

// Keeps ASCII letters, digits, '-', '.', '_'; drops leading dots; ".png" appended unless the
// name already ends so (any case); "Nimbalo-Report.png" when nothing is left.
std::string sanitize_card_file_name(std::string_view name);

// Where saved cards go, in the order they are tried: the desktop folder the user's session names
// (xdg-user-dir DESKTOP, else Desktop in the home folder), the download folder (DOWNLOAD, else
// Downloads), the application data folder. Without a home folder only the last; empty when
// none can be found.
std::vector<std::filesystem::path> card_save_folders(const std::string& identifier);

}  // namespace nimbalo::zoma_widget
