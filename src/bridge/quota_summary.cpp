#include "ai_quota/summary.hpp"
#include "bridge/tools.hpp"
#include "common/clock.hpp"
#include "common/home.hpp"

namespace nimbalo::bridge {

std::expected<Json, std::string> build_quota_summary() {
    const std::uint64_t now = now_unix_ms();
    return ai_quota::build_quota_summary_at(home_dir(), now);
}

}  // namespace nimbalo::bridge
