#include "app/entry.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/run.hpp"
#include "mcp/server.hpp"

namespace nimbalo {

namespace {

// ---- text checks (to move to the shared text helpers) ----------------------------------------

// Decodes one scalar value at `i`; false for any malformed, overlong or surrogate sequence.
bool next_scalar(std::string_view s, std::size_t& i, char32_t& out) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    std::size_t len;
    char32_t cp, min;
    if (b < 0x80) {
        out = b;
        ++i;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out = cp;
    i += len;
    return true;
}

bool valid_utf8(std::string_view s) {
    char32_t cp;
    for (std::size_t i = 0; i < s.size();)
        if (!next_scalar(s, i, cp)) return false;
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Expects valid UTF-8.
std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0, end = 0;
    bool seen = false;
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        next_scalar(s, i, cp);
        if (is_white_space(cp)) continue;
        if (!seen) begin = at, seen = true;
        end = i;
    }
    return seen ? s.substr(begin, end - begin) : std::string_view();
}

// ---- standard input and output ---------------------------------------------------------------

class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its "\n" (the last line may lack it); none at end of input or on a
    // read error.
    std::optional<std::string> next() {
        for (;;) {
            if (auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            if (eof_) {
                if (buffer_.empty()) return std::nullopt;
                std::string line = std::move(buffer_);
                buffer_.clear();
                scanned_ = 0;
                return line;
            }
            char chunk[65536];
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) eof_ = true;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool eof_ = false;
};

class BufferedWriter {
  public:
    static constexpr std::size_t kCapacity = 8192;

    explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kCapacity); }

    bool write(std::string_view bytes) {
        if (buffer_.size() + bytes.size() > kCapacity && !flush()) return false;
        if (bytes.size() >= kCapacity) return write_all(bytes);
        buffer_.append(bytes);
        return true;
    }

    bool flush() {
        bool ok = write_all(buffer_);
        buffer_.clear();
        return ok;
    }

  private:
    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    int fd_;
    std::string buffer_;
};

int mcp_line_loop() {
    std::fflush(stdout);  // nothing else writes to standard output from here on
    LineReader in(STDIN_FILENO);
    BufferedWriter out(STDOUT_FILENO);
    while (auto line = in.next()) {
        std::string_view text = *line;
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (!valid_utf8(text)) break;
        text = trim_white_space(text);
        if (text.empty()) continue;
        std::optional<Json> reply;
        try {
            reply = mcp::handle_mcp_request(text);
        } catch (...) {
            continue;
        }
        if (!reply) continue;
        std::string serialised;
        try {
            serialised = reply->dump(-1, ' ', false, Json::error_handler_t::strict);
        } catch (...) {
            continue;  // a reply that cannot be written is dropped
        }
        serialised.push_back('\n');
        if (!out.write(serialised) || !out.flush()) break;
    }
    (void)out.flush();
    return 0;
}

}  // namespace

int app_main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && std::string_view(argv[i]) == "--mcp") return mcp_line_loop();
    }
    int code = app::run();
    // Detached threads may still run: end here, without running static destructors under them.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace nimbalo
