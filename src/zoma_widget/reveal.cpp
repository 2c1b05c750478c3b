#include "zoma_widget/reveal.hpp"

#include <sys/stat.h>

#include <filesystem>

namespace nimbalo::zoma_widget {

std::expected<void, std::string> reveal_in_finder(shell::Backend& backend,
                                                  const std::string& path) {
    struct stat st {};
    if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
        return std::unexpected(std::string("file not found"));
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(ec.message());
    return backend.reveal_item(absolute.string());
}

}  // namespace nimbalo::zoma_widget
