#include "shell/commands.hpp"

#include <limits>
#include <string>

namespace nimbalo::shell::args {

std::string invalid(const CommandCall& call, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + call.name +
           "`: " + std::string(reason);
}

namespace {

std::string missing(const CommandCall& call, std::string_view key) {
    return invalid(call, key, "command " + call.name + " missing required key " + std::string(key));
}

std::string bytes_payload(const CommandCall& call, std::string_view key) {
    return invalid(call, key,
                   "command " + call.name + " expected a value for key " + std::string(key) +
                       " but the IPC call used a bytes payload");
}

// How the value that was sent looks, for the type-mismatch text.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string wrong_type(const CommandCall& call, std::string_view key, const Json& value,
                       std::string_view expected) {
    return invalid(call, key, type_mismatch(value, expected));
}

// The value under `key`: failure for a bytes payload, nullptr when absent.
Arg<const Json*> lookup(const CommandCall& call, std::string_view key) {
    if (call.bytes_payload) return std::unexpected(bytes_payload(call, key));
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find(key);
    if (it == call.args.end()) return nullptr;
    return &*it;
}

template <class T, class Check, class Get>
Arg<T> required(const CommandCall& call, std::string_view key, std::string_view expected,
                Check check, Get get) {
    auto found = lookup(call, key);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return std::unexpected(missing(call, key));
    const Json& value = **found;
    if (!check(value)) return std::unexpected(wrong_type(call, key, value, expected));
    return get(value);
}

template <class T, class Check, class Get>
Arg<std::optional<T>> optional(const CommandCall& call, std::string_view key,
                               std::string_view expected, Check check, Get get) {
    auto found = lookup(call, key);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
    const Json& value = **found;
    if (!check(value)) return std::unexpected(wrong_type(call, key, value, expected));
    return std::optional<T>(get(value));
}

constexpr auto is_string = [](const Json& v) { return v.is_string(); };
constexpr auto get_string = [](const Json& v) { return v.get<std::string>(); };
constexpr auto is_bool = [](const Json& v) { return v.is_boolean(); };
constexpr auto get_bool = [](const Json& v) { return v.get<bool>(); };
constexpr auto is_number = [](const Json& v) { return v.is_number(); };
constexpr auto get_number = [](const Json& v) { return v.get<double>(); };

}  // namespace

std::string type_mismatch(const Json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Arg<std::string> string(const CommandCall& call, std::string_view key) {
    return required<std::string>(call, key, "a string", is_string, get_string);
}

Arg<bool> boolean(const CommandCall& call, std::string_view key) {
    return required<bool>(call, key, "a boolean", is_bool, get_bool);
}

Arg<double> number(const CommandCall& call, std::string_view key) {
    return required<double>(call, key, "a number", is_number, get_number);
}

Arg<std::uint64_t> unsigned_integer(const CommandCall& call, std::string_view key) {
    // Whole numbers of 0 or more only: a fraction (any floating value) or a negative number fails.
    auto is_unsigned = [](const Json& v) {
        return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    };
    auto get = [](const Json& v) {
        return v.is_number_unsigned() ? v.get<std::uint64_t>()
                                      : static_cast<std::uint64_t>(v.get<std::int64_t>());
    };
    return required<std::uint64_t>(call, key, "an unsigned integer", is_unsigned, get);
}

Arg<std::optional<bool>> optional_boolean(const CommandCall& call, std::string_view key) {
    return optional<bool>(call, key, "a boolean", is_bool, get_bool);
}

Arg<std::optional<std::string>> optional_string(const CommandCall& call, std::string_view key) {
    return optional<std::string>(call, key, "a string", is_string, get_string);
}

Arg<std::optional<double>> optional_number(const CommandCall& call, std::string_view key) {
    return optional<double>(call, key, "a number", is_number, get_number);
}

Arg<std::optional<std::int64_t>> optional_integer(const CommandCall& call, std::string_view key) {
    auto is_integer = [](const Json& v) {
        return v.is_number_integer() ||
               (v.is_number_unsigned() &&
                v.get<std::uint64_t>() <=
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    };
    return optional<std::int64_t>(call, key, "an integer", is_integer,
                                  [](const Json& v) { return v.get<std::int64_t>(); });
}

Arg<Json> optional_json(const CommandCall& call, std::string_view key) {
    auto found = lookup(call, key);
    if (!found) return std::unexpected(found.error());
    return *found == nullptr ? Json() : **found;
}

Arg<Json> any_json(const CommandCall& call, std::string_view key) {
    return required<Json>(
        call, key, "a value", [](const Json&) { return true; }, [](const Json& v) { return v; });
}

Arg<Json> record(const CommandCall& call, std::string_view key) {
    return required<Json>(
        call, key, "an object", [](const Json& v) { return v.is_object(); },
        [](const Json& v) { return v; });
}

Arg<std::vector<std::string>> optional_string_list(const CommandCall& call, std::string_view key) {
    auto found = lookup(call, key);
    if (!found) return std::unexpected(found.error());
    std::vector<std::string> list;
    if (*found == nullptr || (*found)->is_null()) return list;
    const Json& value = **found;
    if (!value.is_array())
        return std::unexpected(wrong_type(call, key, value, "a list of strings"));
    for (const Json& item : value) {
        if (!item.is_string()) return std::unexpected(wrong_type(call, key, item, "a string"));
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::string state_not_managed(std::string_view param, std::string_view command) {
    return "state not managed for field `" + std::string(param) + "` on command `" +
           std::string(command) + "`. You must call `.manage()` before using this command";
}

}  // namespace nimbalo::shell::args

namespace nimbalo {

std::expected<std::uint64_t, std::string> parse_since_ms_arg(const shell::CommandCall& call) {
    return shell::args::unsigned_integer(call, "sinceMs");
}

}  // namespace nimbalo
