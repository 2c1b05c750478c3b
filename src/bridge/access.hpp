#pragma once
// Who may do what on the bridge, decided on the request head alone, before the server spends a
// slot or reads a byte of a body: the Host and Origin guard, the bearer token on the JSON routes,
// the overlay key on the event stream and the GET-only rest.
#include <string_view>

#include "bridge/http.hpp"
#include "bridge/state.hpp"

namespace nimbalo::bridge {

enum class Access {
    Refused,  // answered 403 at once
    Open,     // served on an ordinary slot
    Token,    // carries the bearer token: may take a reserved slot
    Stream,   // the overlay's event stream with its key: one of the streams' own slots
};

// A request target split at its first "?" (no "?" gives an empty query).
struct Target {
    std::string_view path;
    std::string_view query;
};
Target split_target(std::string_view request_target);

bool is_api_path(std::string_view path);

// Only a request that carries the bearer token may send a body: any other with one is refused,
// whatever it asks for.
Access decide_access(const BridgeRequest& head, const BridgeState& state);

}  // namespace nimbalo::bridge
