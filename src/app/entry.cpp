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
#include "config/app_context.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "mcp/server.hpp"

namespace nimbalo {

namespace {

// ---- standard input and output ---------------------------------------------------------------

// Longer request lines are answered with a parse error without being kept: the bridge takes
// far smaller bodies, so no real request comes near this.
constexpr std::size_t kMaxLineBytes = 1024 * 1024;

struct Line {
    std::string text;
    bool too_long = false;  // the line went past kMaxLineBytes; `text` is empty
};

class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its "\n" (the last line may lack it); none at end of input or on a
    // read error. A line over kMaxLineBytes is dropped as it arrives and reported as too long.
    // Lines are cut out where they lie; the bytes read are moved down only before the next read,
    // so many short lines cost no more than one long one.
    std::optional<Line> next() {
        for (;;) {
            if (auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
                Line line;
                if (discarding_)
                    line.too_long = true;
                else
                    line.text = buffer_.substr(start_, nl - start_);
                start_ = scanned_ = nl + 1;
                discarding_ = false;
                return line;
            }
            buffer_.erase(0, start_);
            start_ = 0;
            if (buffer_.size() > kMaxLineBytes) discarding_ = true;
            if (discarding_) buffer_.clear();
            scanned_ = buffer_.size();
            if (eof_) {
                if (buffer_.empty() && !discarding_) return std::nullopt;
                Line line;
                line.too_long = discarding_;
                if (!discarding_) line.text = std::move(buffer_);
                buffer_.clear();
                scanned_ = 0;
                discarding_ = false;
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
    std::size_t start_ = 0;    // where the next line begins
    std::size_t scanned_ = 0;  // no line feed before this
    bool eof_ = false;
    bool discarding_ = false;
};

class BufferedWriter {
  public:
    static constexpr std::size_t kCapacity = 8192;

    explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kCapacity); }

    bool write(std::string_view bytes) {
        if (buffer_.size() + bytes.size() > kCapacity && !flush()) return false;
        if (bytes.size() >= kCapacity) return nimbalo::write_all(fd_, bytes);
        buffer_.append(bytes);
        return true;
    }

    bool flush() {
        bool ok = nimbalo::write_all(fd_, buffer_);
        buffer_.clear();
        return ok;
    }

  private:

    int fd_;
    std::string buffer_;
};

int mcp_line_loop() {
    std::fflush(stdout);  // nothing else writes to standard output from here on
    LineReader in(STDIN_FILENO);
    BufferedWriter out(STDOUT_FILENO);
    while (auto line = in.next()) {
        std::string_view text = line->text;
        if (text.ends_with('\r')) text.remove_suffix(1);
        std::optional<Json> reply;
        // A bad line is answered and the loop goes on: ending here would leave the client
        // waiting for a reply that never comes.
        if (line->too_long) {
            reply = mcp::parse_error_reply("line longer than " + std::to_string(kMaxLineBytes) +
                                           " bytes");
        } else if (!is_valid_utf8(text)) {
            reply = mcp::parse_error_reply("invalid UTF-8");
        } else {
            text = trim_unicode(text);
            if (text.empty()) continue;
            try {
                reply = mcp::handle_mcp_request(text);
            } catch (...) {
                continue;
            }
        }
        if (!reply) continue;
        std::string serialised;
        try {
            serialised = to_compact(*reply);
        } catch (...) {
            continue;  // a reply that cannot be written is dropped
        }
        serialised.push_back('\n');
        if (!out.write(serialised) || !out.flush()) break;
    }
    (void)out.flush();
    return 0;
}

// ---- the command line ------------------------------------------------------------------------

constexpr std::string_view kUsage =
    "Usage: nimbalo [--autostart]\n"
    "       nimbalo --mcp\n"
    "       nimbalo --help | --version\n"
    "\n"
    "Without an option, starts the desktop companion (without a display, headless: the bridge,\n"
    "the AI monitor and the overlay page, no windows).\n"
    "\n"
    "  --mcp        serve the Model Context Protocol on standard input and output; tool calls\n"
    "               go to the running app over its local bridge\n"
    "  --autostart  start as launched at login (the pet comes up without taking the focus)\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n";

int print_version() {
    auto context = config::build_app_context_on_thread();
    if (!context) {
        std::fprintf(stderr, "nimbalo: %s\n", context.error().c_str());
        return 1;
    }
    std::printf("%s %s\n", context->identity.product_name.c_str(),
                context->identity.version_text.c_str());
    return 0;
}

// What the arguments ask for before anything starts: an exit status, or none to start the app.
// An argument that is not valid text is left alone, as a launcher may pass one.
std::optional<int> handle_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        std::string_view arg = argv[i];
        if (arg == "--autostart" || !is_valid_utf8(arg)) continue;
        if (arg == "--help") {
            std::fputs(kUsage.data(), stdout);
            return 0;
        }
        if (arg == "--version") return print_version();
        std::fprintf(stderr, "nimbalo: unknown option: %s\nTry 'nimbalo --help'.\n", argv[i]);
        return 2;
    }
    return std::nullopt;
}

}  // namespace

int app_main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && std::string_view(argv[i]) == "--mcp") return mcp_line_loop();
    }
    if (auto status = handle_options(argc, argv)) {
        std::fflush(stdout);
        return *status;
    }
    app::run();
}

}  // namespace nimbalo
