#include "bridge/tools.hpp"

namespace nimbalo::bridge {

// The quota board is not part of this build yet; the routes answer their failure reply.
std::expected<Json, std::string> build_quota_summary() {
    return std::unexpected(std::string("quota board unavailable"));
}

}  // namespace nimbalo::bridge
