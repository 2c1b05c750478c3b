#pragma once
// Minisign signatures (Ed25519; the "ED" form signs the BLAKE2b-512 hash of the file) checked
// against the release-signing key of the build.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace nimbalo::updater {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// `file_base64`: Base64 of a minisign public-key file (comment line, key line).
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view file_base64);

// Checks `data` against `signature_base64` (Base64 of a .minisig file: comment, signature,
// trusted comment, global signature). Answers the trusted comment when both signatures hold.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key,
                                                        std::string_view signature_base64,
                                                        std::string_view data);

// The trusted comment of `signature_base64` once its own signature holds, before the file it
// signs is at hand (the file's signature is not looked at).
std::expected<std::string, std::string> trusted_comment(const MinisignKey& key,
                                                        std::string_view signature_base64);

}  // namespace nimbalo::updater
