#include "ai_quota/summary.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "ai_quota/recommendation.hpp"
#include "ai_quota/refresh.hpp"
#include "common/clock.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_quota {

namespace {

constexpr std::uint64_t kDayMs = 86'400'000;

std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct ProcessKey {
    std::uint64_t k0 = 0, k1 = 0;
};

// Drawn from the system's random source the first time; fixed until the process ends.
const ProcessKey& process_key() {
    static const ProcessKey key = [] {
        ProcessKey k;
        unsigned char bytes[16] = {};
        if (::getentropy(bytes, sizeof bytes) != 0) {
            // Without entropy the ids would be predictable across runs; the clock and the process
            // id at least make them differ.
            std::uint64_t seed = now_unix_ms() ^ (static_cast<std::uint64_t>(::getpid()) << 32);
            std::memcpy(bytes, &seed, sizeof seed);
        }
        std::memcpy(&k.k0, bytes, 8);
        std::memcpy(&k.k1, bytes + 8, 8);
        return k;
    }();
    return key;
}

// Code points of valid UTF-8 text.
std::vector<std::string_view> code_points(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

bool is_space(std::string_view cp) {
    return trim_unicode(cp).empty();
}

std::string join(const std::vector<std::string_view>& cps, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < cps.size(); ++i) out += cps[i];
    return out;
}

Json summary_item(const QuotaItem& it) {
    Json j = Json::object();
    j["account_label"] = it.account_label;
    j["id"] = it.id;
    j["is_active"] = it.is_active;
    j["name"] = it.name;
    j["plan"] = it.plan;
    j["provider"] = it.provider;
    j["quota_known"] = it.quota_known;
    j["remaining_pct"] = std::isfinite(it.remaining_pct) ? Json(it.remaining_pct) : Json(nullptr);
    j["reset_at_ms"] = it.reset_at_ms;
    if (it.reset_card) {
        const ResetCardConfig& c = *it.reset_card;
        j["reset_card"] = {
            {"count", c.count},
            {"expires_at_ms", c.expires_at_ms ? Json(*c.expires_at_ms) : Json(nullptr)},
            {"label", c.label}};
    } else {
        j["reset_card"] = nullptr;
    }
    j["source"] = it.source;
    j["stale"] = it.stale;
    j["used_today_tokens"] = it.used_today_tokens;
    return j;
}

Json recommendation_json(const QuotaRecommendation& r) {
    return {{"headline", r.headline},           {"primary_id", r.primary_id},
            {"primary_name", r.primary_name},   {"reason", r.reason},
            {"secondary_tip", r.secondary_tip}, {"urgency", r.urgency}};
}

}  // namespace

std::uint64_t siphash(int c, int d, std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    std::uint64_t v0 = 0x736f6d6570736575ull ^ k0;
    std::uint64_t v1 = 0x646f72616e646f6dull ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ull ^ k0;
    std::uint64_t v3 = 0x7465646279746573ull ^ k1;
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    const std::size_t len = bytes.size();
    std::size_t i = 0;
    auto byte = [&](std::size_t at) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at]));
    };
    for (; i + 8 <= len; i += 8) {
        std::uint64_t m = 0;
        for (int b = 0; b < 8; ++b) m |= byte(i + b) << (8 * b);
        v3 ^= m;
        for (int r = 0; r < c; ++r) round();
        v0 ^= m;
    }
    std::uint64_t last = static_cast<std::uint64_t>(len & 0xff) << 56;
    for (std::size_t b = 0; i + b < len; ++b) last |= byte(i + b) << (8 * b);
    v3 ^= last;
    for (int r = 0; r < c; ++r) round();
    v0 ^= last;
    v2 ^= 0xff;
    for (int r = 0; r < d; ++r) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::string hash_quota_id(std::string_view id, std::uint64_t k0, std::uint64_t k1) {
    std::string bytes(id);
    bytes += '\xff';
    char buf[32];
    std::snprintf(buf, sizeof buf, "quota-%016llx",
                  static_cast<unsigned long long>(siphash(1, 3, k0, k1, bytes)));
    return buf;
}

std::string hash_quota_id(std::string_view id) {
    const ProcessKey& key = process_key();
    return hash_quota_id(id, key.k0, key.k1);
}

std::string mask_account_label(std::string_view label) {
    std::string valid = replace_invalid_utf8(label);
    std::string_view text = trim_unicode(valid);
    if (text.empty()) return {};
    auto cps = code_points(text);
    if (text.starts_with("@")) return "@" + join(cps, 1, 3) + "***";
    // Words at runs of white space; the first that holds an address is kept, masked.
    std::vector<std::vector<std::string_view>> words(1);
    for (auto cp : cps) {
        if (is_space(cp)) {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back().push_back(cp);
        }
    }
    for (const auto& word : words) {
        auto at = std::find(word.begin(), word.end(), std::string_view("@"));
        if (at == word.end()) continue;
        std::size_t local_len = static_cast<std::size_t>(at - word.begin());
        std::string local2 = join(word, 0, std::min<std::size_t>(local_len, 2));
        std::string domain = join(word, local_len + 1, word.size());
        return domain.empty() ? local2 + "***" : local2 + "***@" + domain;
    }
    const std::size_t n = cps.size();
    if (n <= 2) return "***";
    if (n <= 6) return join(cps, 0, 2) + "***";
    return join(cps, 0, 2) + "***" + join(cps, n - 2, n);
}

std::expected<Json, std::string> build_quota_summary_at(
    const std::optional<std::filesystem::path>& home, std::uint64_t now_ms) {
    std::vector<QuotaItem> items;
    if (home) {
        auto board = refresh_quotas(*home, saturating_sub(now_ms, kDayMs), now_ms);
        if (!board) return std::unexpected(board.error());
        items = std::move(board->items);
        for (auto& it : items) {
            it.id = hash_quota_id(it.id);
            it.account_label = mask_account_label(it.account_label);
        }
    }
    Json list = Json::array();
    for (const auto& it : items) list.push_back(summary_item(it));
    Json summary = Json::object();
    summary["items"] = std::move(list);
    summary["now_ms"] = now_ms;
    summary["ok"] = true;
    summary["pure_local"] = true;
    summary["recommendation"] = recommendation_json(build_quota_recommendation(items, now_ms));
    return summary;
}

}  // namespace nimbalo::ai_quota
