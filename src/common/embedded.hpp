#pragma once
// Files compiled into the executable at build time (pages, static configuration).
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace nimbalo {

struct EmbeddedFile {
    const char* key;  // "/path/below/root"
    const unsigned char* data;
    std::size_t size;           // stored bytes
    std::size_t original_size;  // bytes after decompression
};

struct EmbeddedTable {
    const EmbeddedFile* files;  // sorted by key
    std::size_t count;
    bool compressed;  // brotli
};

// The pages under web/ (brotli) and the files under config/ (plain).
EmbeddedTable embedded_asset_table();
EmbeddedTable embedded_config_table();

// Exact key lookup ("/index.html").
const EmbeddedFile* find_embedded(const EmbeddedTable& table, std::string_view key);

// The file's bytes, decompressed when the table is compressed.
std::expected<std::string, std::string> embedded_bytes(const EmbeddedTable& table,
                                                       const EmbeddedFile& file);

}  // namespace nimbalo
