#include "ai_quota/discovery.hpp"

namespace nimbalo::ai_quota {

Discovery discover_local_quota_sources(const std::filesystem::path&, std::uint64_t, std::uint64_t) {
    return {};
}

}  // namespace nimbalo::ai_quota
