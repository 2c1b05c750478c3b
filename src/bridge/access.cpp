#include "bridge/access.hpp"

#include <sodium.h>

#include <string>

namespace nimbalo::bridge {
namespace {

// Equal length and equal bytes, in time that does not depend on where they differ.
bool secret_equals(std::string_view given, std::string_view secret) {
    return given.size() == secret.size() &&
           sodium_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

}  // namespace

Target split_target(std::string_view request_target) {
    auto question = request_target.find('?');
    if (question == std::string_view::npos) return {request_target, {}};
    return {request_target.substr(0, question), request_target.substr(question + 1)};
}

bool is_api_path(std::string_view path) {
    return path == "/api/mcp" || path == "/api/state" || path == "/api/quotas";
}

Access decide_access(const BridgeRequest& head, const BridgeState& state) {
    auto credentials = state.credentials();
    if (!credentials) return Access::Refused;
    std::string expected_host = "127.0.0.1:" + std::to_string(state.port.load());
    if (head.host != expected_host || (head.origin && *head.origin != "http://" + expected_host))
        return Access::Refused;

    auto [path, query] = split_target(head.request_target);
    if (is_api_path(path)) {
        std::string_view auth = head.authorization ? *head.authorization : std::string_view();
        bool token_ok =
            auth.starts_with("Bearer ") && secret_equals(auth.substr(7), credentials->token);
        return token_ok ? Access::Token : Access::Refused;
    }
    if (head.content_length > 0 || head.method != "GET") return Access::Refused;
    if (path == "/events") {
        bool key_ok =
            query.starts_with("key=") && secret_equals(query.substr(4), credentials->obs_key);
        return key_ok ? Access::Stream : Access::Refused;
    }
    return Access::Open;
}

}  // namespace nimbalo::bridge
