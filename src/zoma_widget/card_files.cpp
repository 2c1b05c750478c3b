#include "zoma_widget/card_files.hpp"

#include <array>
#include <cstdlib>

#include "common/home.hpp"
#include "common/process.hpp"

namespace nimbalo::zoma_widget {

namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::unexpected("Invalid Base64 length " + std::to_string(text.size()));
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (last && j >= 4 - pad) {
                v[j] = 0;
                continue;
            }
            v[j] = base64_value(c);
            if (v[j] < 0)
                return std::unexpected("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) +
                                       ", offset " + std::to_string(i + j) + ".");
        }
        std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<char>((n >> 16) & 0xff));
        if (last && pad == 2) {
            if (v[1] & 0x0f) return std::unexpected(std::string("Invalid last symbol, offset ") + std::to_string(i + 1) + ".");
            break;
        }
        out.push_back(static_cast<char>((n >> 8) & 0xff));
        if (last && pad == 1) {
            if (v[2] & 0x03) return std::unexpected(std::string("Invalid last symbol, offset ") + std::to_string(i + 2) + ".");
            break;
        }
        out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

std::expected<std::string, std::string> decode_card_data_url(std::string_view data_url) {
    auto comma = data_url.find(',');
    if (comma == std::string_view::npos || !iequals(data_url.substr(0, comma), "data:image/png;base64"))
        return std::unexpected(std::string("bad data url"));
    return decode_base64(data_url.substr(comma + 1));
}

std::string sanitize_card_file_name(std::string_view name) {
    std::string kept;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
        if (ok) kept.push_back(c);
    }
    std::size_t start = kept.find_first_not_of('.');
    kept = start == std::string::npos ? std::string() : kept.substr(start);
    if (kept.empty()) return kDefaultCardName;
    if (kept.size() >= 4 && iequals(std::string_view(kept).substr(kept.size() - 4), ".png")) return kept;
    return kept + ".png";
}

namespace {

// The session's folder for `kind` (xdg-user-dir), else `fallback` in the home folder.
std::filesystem::path user_folder(const std::filesystem::path& home, const char* kind,
                                  const char* fallback) {
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(3000);
    auto named = run_process({"xdg-user-dir", kind}, options);
    if (named && named->exit_code == 0) {
        std::string dir = named->out;
        while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
        // the home folder itself means the session names no such folder
        if (!dir.empty() && dir[0] == '/' && std::filesystem::path(dir) != home) return dir;
    }
    return home / fallback;
}

}  // namespace

std::vector<std::filesystem::path> card_save_folders(const std::string& identifier) {
    std::vector<std::filesystem::path> folders;
    if (auto home = home_dir()) {
        folders.push_back(user_folder(*home, "DESKTOP", "Desktop"));
        folders.push_back(user_folder(*home, "DOWNLOAD", "Downloads"));
    }
    if (auto data = app_data_dir(identifier)) folders.push_back(*data);
    return folders;
}

}  // namespace nimbalo::zoma_widget
