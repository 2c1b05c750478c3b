#pragma once
// Reading page-command arguments with the shell's exact failure texts:
//   missing key     "invalid args `{key}` for command `{cmd}`: command {cmd} missing required key {key}"
//   wrong type/null "invalid args `{key}` for command `{cmd}`: {reader's description}"
//   bytes payload   "invalid args `{key}` for command `{cmd}`: command {cmd} expected a value for
//                    key {key} but the IPC call used a bytes payload"
//   no state        "state not managed for field `{param}` on command `{cmd}`. You must call
//                    `.manage()` before using this command"
// Read parameters in the catalogue's order and stop at the first failure.
#include "shell/app.hpp"

namespace nimbalo::shell::args {

template <class T>
using Arg = std::expected<T, std::string>;

Arg<std::string> string(const CommandCall& call, std::string_view key);
Arg<bool> boolean(const CommandCall& call, std::string_view key);
Arg<double> number(const CommandCall& call, std::string_view key);
Arg<std::uint64_t> unsigned_integer(const CommandCall& call, std::string_view key);
Arg<std::optional<bool>> optional_boolean(const CommandCall& call, std::string_view key);
Arg<std::optional<std::string>> optional_string(const CommandCall& call, std::string_view key);
Arg<std::optional<double>> optional_number(const CommandCall& call, std::string_view key);
// A whole number (negative allowed); a fraction is a type failure.
Arg<std::optional<std::int64_t>> optional_integer(const CommandCall& call, std::string_view key);
Arg<Json> optional_json(const CommandCall& call, std::string_view key);  // null when absent
// Any JSON value, null included; fails only when the key is absent.
Arg<Json> any_json(const CommandCall& call, std::string_view key);
// Present and an object (records read field by field by their owner).
Arg<Json> record(const CommandCall& call, std::string_view key);
Arg<std::vector<std::string>> optional_string_list(const CommandCall& call, std::string_view key);

// The reason a record reader gives for a value of the wrong type: "invalid type: <what was sent>,
// expected <expected>".
std::string type_mismatch(const Json& value, std::string_view expected);

// The invalid-argument text for `key` with the reason a record reader gave.
std::string invalid(const CommandCall& call, std::string_view key, std::string_view reason);

// The failure text for a managed state that is not registered.
std::string state_not_managed(std::string_view param, std::string_view command);

template <class T>
Arg<std::shared_ptr<T>> managed(const CommandCall& call, std::string_view param) {
    auto value = call.app.template state<T>();
    if (!value) return std::unexpected(state_not_managed(param, call.name));
    return value;
}

}  // namespace nimbalo::shell::args

namespace nimbalo {

// The `sinceMs` argument of the usage and quota commands: a non-negative 64-bit integer, else
// the shell's invalid-argument text.
std::expected<std::uint64_t, std::string> parse_since_ms_arg(const shell::CommandCall& call);

}  // namespace nimbalo
