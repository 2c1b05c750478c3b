#include "common/json.hpp"

#include <cmath>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace nimbalo {
namespace {

// Deeper documents are refused before they are built: copying, comparing and writing a value
// recurse over its tree, so only a shallow tree is safe on any thread's stack.
constexpr std::size_t kMaxDepth = kMaxJsonDepth;

template <class BasicJson>
std::string dump_safe(const BasicJson& value, int indent) {
    // Non-finite floats come out as null; invalid UTF-8 inside strings becomes U+FFFD instead of
    // throwing.
    return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// "[json.exception.parse_error.101] parse error at ...; last read: '...'; expected ..." ->
// "parse error at ...; expected ...". The echo of the input is dropped: files read here may hold
// secrets, and the echo may cut a character in half.
std::string strip_exception_prefix(std::string text) {
    if (text.starts_with("[json.exception.")) {
        auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    if (auto echo = text.find("; last read: '"); echo != std::string::npos) {
        auto end = text.find("'; ", echo + 14);
        text.erase(echo, end == std::string::npos ? std::string::npos : end + 1 - echo);
    }
    return text;
}

// Builds a document from SAX events. `strict` refuses duplicate keys; both modes refuse
// non-finite numbers and nesting deeper than kMaxDepth.
template <class BasicJson>
class Builder : public nlohmann::json_sax<BasicJson> {
  public:
    using number_integer_t = typename BasicJson::number_integer_t;
    using number_unsigned_t = typename BasicJson::number_unsigned_t;
    using number_float_t = typename BasicJson::number_float_t;
    using string_t = typename BasicJson::string_t;
    using binary_t = typename BasicJson::binary_t;

    Builder(bool strict, bool top_level_last_wins)
        : strict_(strict), top_level_last_wins_(top_level_last_wins) {}

    bool null() override { return put(BasicJson(nullptr)); }
    bool boolean(bool v) override { return put(BasicJson(v)); }
    bool number_integer(number_integer_t v) override { return put(BasicJson(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(BasicJson(v)); }
    bool number_float(number_float_t v, const string_t& text) override {
        if (!std::isfinite(v)) return fail("number out of range: " + text);
        return put(BasicJson(v));
    }
    bool string(string_t& v) override { return put(BasicJson(std::move(v))); }
    bool binary(binary_t&) override { return fail("unexpected binary value"); }

    bool start_object(std::size_t) override {
        if (!open(BasicJson::object())) return false;
        if (strict_) keys_.emplace_back();
        return true;
    }
    bool key(string_t& k) override {
        repeated_ = strict_ && !keys_.back().insert(k).second;
        if (repeated_ && !(top_level_last_wins_ && keys_.size() == 1))
            return fail("duplicate key \"" + k + "\"");
        key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        if (strict_) keys_.pop_back();
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(BasicJson::array()); }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        return fail(strip_exception_prefix(ex.what()));
    }

    BasicJson result;
    std::string error;

  private:
    bool fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }
    bool put(BasicJson&& v) {
        insert(std::move(v));
        return true;
    }
    BasicJson* insert(BasicJson&& v) {
        if (stack_.empty()) {
            result = std::move(v);
            return &result;
        }
        BasicJson& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        auto& object = parent.template get_ref<typename BasicJson::object_t&>();
        if constexpr (std::is_same_v<BasicJson, OrderedJson>) {
            if (strict_ && !repeated_) {
                // Keys are known to be new: append without the linear search of ordered_map.
                using Container = typename BasicJson::object_t::Container;
                static_cast<Container&>(object).emplace_back(std::move(key_), std::move(v));
                return &static_cast<Container&>(object).back().second;
            }
        }
        // Lenient reading keeps the last of repeated keys.
        BasicJson& slot = object[std::move(key_)];
        slot = std::move(v);
        return &slot;
    }
    bool open(BasicJson&& container) {
        if (stack_.size() >= kMaxDepth) return fail("nesting too deep");
        stack_.push_back(insert(std::move(container)));
        return true;
    }

    bool strict_;
    bool top_level_last_wins_;
    bool repeated_ = false;  // the current key was seen before in its object
    std::vector<BasicJson*> stack_;
    std::vector<std::unordered_set<string_t>> keys_;
    string_t key_;
};

template <class BasicJson>
std::expected<BasicJson, std::string> parse_with(std::string_view text, bool strict,
                                                 bool top_level_last_wins = false) {
    Builder<BasicJson> builder(strict, top_level_last_wins);
    bool ok = false;
    try {
        ok = BasicJson::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& e) {
        return std::unexpected(strip_exception_prefix(e.what()));
    }
    if (!ok) return std::unexpected(builder.error.empty() ? "invalid JSON" : builder.error);
    return std::move(builder.result);
}

}  // namespace

std::string to_compact(const Json& value) {
    return dump_safe(value, -1);
}
std::string to_compact(const OrderedJson& value) {
    return dump_safe(value, -1);
}
std::string to_pretty(const OrderedJson& value) {
    return dump_safe(value, 2);
}
std::string to_pretty(const Json& value) {
    return dump_safe(value, 2);
}

std::expected<Json, std::string> parse_json(std::string_view text) {
    return parse_with<Json>(text, false);
}

std::expected<OrderedJson, std::string> parse_json_strict(std::string_view text) {
    return parse_with<OrderedJson>(text, true);
}

std::expected<OrderedJson, std::string> parse_json_strict_top_level_last_wins(
    std::string_view text) {
    return parse_with<OrderedJson>(text, true, true);
}

}  // namespace nimbalo
