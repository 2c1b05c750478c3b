#pragma once
// Devin's two local stores: the newest message of a conversation database of the desktop
// application, the newest conversation of the command-line agent, and what one message means.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace nimbalo::ai_monitor {

struct DevinOutcome {
    enum Kind { None, Working, Replied, Waiting, Other };
    Kind kind = None;
    std::string text;  // the detail (working, waiting) or the text (replied, other)
    bool operator==(const DevinOutcome&) const = default;
};

struct DevinMessage {
    std::int64_t position = 0;
    std::string kind;
    std::string payload;
};
struct DevinAcpDb {
    std::string title;
    std::optional<DevinMessage> last;
};
// None when the database cannot be opened or its messages cannot be read.
std::optional<DevinAcpDb> read_devin_acp_db(const std::filesystem::path& path);

struct DevinCliConversation {
    std::string id;
    std::string title;
    std::int64_t chain = 0;
    std::string chat_message;
    std::int64_t pending = 0;
};
struct DevinCliReading {
    bool failed = false;  // the database could not be opened or read
    std::optional<DevinCliConversation> conversation;
};
DevinCliReading read_devin_cli_conversation(const std::filesystem::path& path);

DevinOutcome classify_devin_acp_message(std::string_view kind, std::string_view payload,
                                        std::string_view title);
DevinOutcome classify_devin_cli_message(std::string_view chat_message, std::string_view title,
                                        std::int64_t pending);
// The texts of content parts joined without a separator until `limit` characters, cleaned.
std::string join_content_parts(const Json& parts, std::size_t limit);

}  // namespace nimbalo::ai_monitor
