#include "updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace nimbalo::updater {

namespace {

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadFree>;

Reader open_reader(std::string_view bytes) {
    Reader reader(archive_read_new());
    if (!reader) return reader;
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_none(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        reader.reset();
    return reader;
}

std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unreadable archive";
}

// The entry's name as components below the target folder; none when it would leave it.
std::optional<std::vector<std::string>> inside_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    while (!name.empty()) {
        std::size_t cut = name.find('/');
        std::string_view part = name.substr(0, cut);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (cut == std::string_view::npos) break;
        name.remove_prefix(cut + 1);
    }
    return parts;
}

// A symbolic link at `at` (components) whose target stays inside the folder.
bool link_stays_inside(const std::vector<std::string>& at, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    long depth = static_cast<long>(at.size()) - 1;  // the link's own folder
    while (!target.empty()) {
        std::size_t cut = target.find('/');
        std::string_view part = target.substr(0, cut);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (cut == std::string_view::npos) break;
        target.remove_prefix(cut + 1);
    }
    return true;
}

std::string joined(const std::filesystem::path& into, const std::vector<std::string>& parts) {
    std::filesystem::path p = into;
    for (const auto& part : parts) p /= part;
    return p.string();
}

// Every entry is looked at before anything is written.
std::expected<void, std::string> check_entries(std::string_view bytes) {
    Reader reader = open_reader(bytes);
    if (!reader) return std::unexpected(std::string("unreadable archive"));
    using Parts = std::vector<std::string>;
    std::vector<std::pair<Parts, std::string>> paths;  // every name and hard-link target
    std::vector<Parts> links;
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        std::string name = raw ? raw : "";
        auto parts = inside_name(name);
        if (!parts) return std::unexpected("archive entry outside its folder: " + name);
        paths.emplace_back(*parts, name);
        if (const char* hard = archive_entry_hardlink(entry)) {
            auto target = inside_name(hard);
            if (!target || target->empty())
                return std::unexpected("archive link outside its folder: " + name);
            paths.emplace_back(*target, name);
            continue;
        }
        switch (archive_entry_filetype(entry)) {
            case AE_IFREG:
            case AE_IFDIR:
                break;
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(entry);
                if (parts->empty() || !target || !link_stays_inside(*parts, target))
                    return std::unexpected("archive link outside its folder: " + name);
                links.push_back(*parts);
                break;
            }
            default:
                return std::unexpected("archive entry of an unsupported kind: " + name);
        }
    }
    if (r != ARCHIVE_EOF) return std::unexpected(error_of(reader.get()));
    // A link is checked from where it stands; nothing may be written through one, or a link in
    // a linked folder could point elsewhere than it seems.
    for (const Parts& link : links)
        for (const auto& [parts, name] : paths)
            if (parts.size() > link.size() && std::equal(link.begin(), link.end(), parts.begin()))
                return std::unexpected("archive entry through a link: " + name);
    return {};
}

}  // namespace

std::expected<void, std::string> extract_archive(std::string_view bytes,
                                                 const std::filesystem::path& into) {
    if (auto checked = check_entries(bytes); !checked) return checked;
    Reader reader = open_reader(bytes);
    std::unique_ptr<archive, WriteFree> disk(archive_write_disk_new());
    if (!reader || !disk) return std::unexpected(std::string("unreadable archive"));
    archive_write_disk_set_options(disk.get(),
                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        auto parts = inside_name(archive_entry_pathname(entry));
        if (!parts || parts->empty()) continue;  // the folder itself
        archive_entry_set_pathname(entry, joined(into, *parts).c_str());
        if (const char* hard = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, joined(into, *inside_name(hard)).c_str());
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK)
            return std::unexpected(error_of(disk.get()));
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int d;
        while ((d = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK)
            if (archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK)
                return std::unexpected(error_of(disk.get()));
        if (d != ARCHIVE_EOF) return std::unexpected(error_of(reader.get()));
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK)
            return std::unexpected(error_of(disk.get()));
    }
    if (r != ARCHIVE_EOF) return std::unexpected(error_of(reader.get()));
    if (archive_write_close(disk.get()) != ARCHIVE_OK) return std::unexpected(error_of(disk.get()));
    return {};
}

}  // namespace nimbalo::updater
