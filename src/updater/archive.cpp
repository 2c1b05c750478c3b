#include "updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/fs.hpp"

namespace nimbalo::updater {

namespace {

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReadFree>;

constexpr std::size_t kBlock = 64 * 1024;

std::unexpected<UnpackError> refused(std::string text) {
    return std::unexpected(UnpackError{std::move(text), true});
}

std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unreadable archive";
}

// The entry's name without leading "./"; empty for the archive's own top.
std::string_view top_name(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    if (name == ".") return {};
    return name;
}

bool is_program(std::string_view name, const ReleaseContent& content) {
    constexpr std::string_view kAppImage = ".AppImage";
    if (content.appimage)
        return name.find('/') == std::string_view::npos && name.size() > kAppImage.size() &&
               name.ends_with(kAppImage);
    return name == content.name;
}

}  // namespace

std::expected<std::string, UnpackError> unpack_program_file(const std::filesystem::path& archive,
                                                            const ReleaseContent& content, int out,
                                                            std::uint64_t max_bytes) {
    Reader reader(archive_read_new());
    if (!reader) return std::unexpected(UnpackError{"解压更新包失败: out of memory", false});
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_none(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archive.c_str(), kBlock) != ARCHIVE_OK)
        return refused("解压更新包失败: " + error_of(reader.get()));

    const std::string too_large = "更新包中的应用程序超过 " + std::to_string(max_bytes) + " 字节";
    std::optional<std::string> found;
    std::vector<char> block(kBlock);
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        const std::string name = raw ? raw : "";
        const std::string_view top = top_name(name);
        const bool plain = archive_entry_hardlink(entry) == nullptr;
        const auto type = archive_entry_filetype(entry);
        if (top.empty() && type == AE_IFDIR && plain) continue;
        if (found || type != AE_IFREG || !plain || !is_program(top, content))
            return refused("更新包中有应用程序以外的内容: " + name);
        if (archive_entry_size_is_set(entry) &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > max_bytes)
            return refused(too_large);
        found = std::string(top);
        std::uint64_t total = 0;
        while (true) {
            la_ssize_t n = archive_read_data(reader.get(), block.data(), block.size());
            if (n == 0) break;
            if (n < 0) return refused("解压更新包失败: " + error_of(reader.get()));
            total += static_cast<std::uint64_t>(n);
            if (total > max_bytes) return refused(too_large);
            if (!write_all(out, std::string_view(block.data(), static_cast<std::size_t>(n))))
                return std::unexpected(UnpackError{
                    "写入新版本失败: " + errno_text(errno),
                    false});
        }
    }
    if (r != ARCHIVE_EOF) return refused("解压更新包失败: " + error_of(reader.get()));
    if (!found) return refused("更新包中未找到应用程序");
    return *found;
}

}  // namespace nimbalo::updater
