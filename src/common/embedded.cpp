#include "common/embedded.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace nimbalo {

const EmbeddedFile* find_embedded(const EmbeddedTable& table, std::string_view key) {
    const EmbeddedFile* end = table.files + table.count;
    const EmbeddedFile* it = std::lower_bound(
        table.files, end, key,
        [](const EmbeddedFile& f, std::string_view k) { return std::string_view(f.key) < k; });
    if (it == end || std::string_view(it->key) != key) return nullptr;
    return it;
}

std::expected<std::string, std::string> embedded_bytes(const EmbeddedTable& table,
                                                       const EmbeddedFile& file) {
    const char* raw = reinterpret_cast<const char*>(file.data);
    if (!table.compressed) return std::string(raw, file.size);
    std::string out(file.original_size, '\0');
    std::size_t out_size = out.size();
    auto rc = BrotliDecoderDecompress(file.size, file.data, &out_size,
                                      reinterpret_cast<uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.original_size)
        return std::unexpected(std::string("corrupt embedded asset ") + file.key);
    return out;
}

}  // namespace nimbalo
