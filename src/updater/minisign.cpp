#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace nimbalo::updater {

namespace {

constexpr std::size_t kMaxFileText = 4096;

std::expected<std::string, std::string> from_base64(std::string_view text, const char* what) {
    if (text.size() > kMaxFileText * 2) return std::unexpected(std::string(what) + " is too long");
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), "\r\n", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::unexpected(std::string(what) + " is not valid Base64");
    out.resize(length);
    return out;
}

// The lines of a small text file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct Signature {
    bool prehashed = false;
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string comment;
    std::string global;  // the signature of `signature` followed by `comment`
};

// The parts of a signature file made with `key` (by its id); nothing is verified yet.
std::expected<Signature, std::string> parse_signature(const MinisignKey& key,
                                                      std::string_view signature_base64) {
    if (sodium_init() < 0) return std::unexpected(std::string("libsodium could not start"));
    auto file = from_base64(signature_base64, "the signature");
    if (!file) return std::unexpected(file.error());
    auto lines = lines_of(*file);
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with(kTrusted))
        return std::unexpected(std::string("the signature is not a minisign signature file"));
    auto raw = from_base64(lines[1], "the signature");
    if (!raw) return std::unexpected(raw.error());
    if (raw->size() != 2 + 8 + crypto_sign_BYTES)
        return std::unexpected(std::string("the signature has the wrong length"));
    Signature out;
    out.prehashed = raw->compare(0, 2, "ED") == 0;
    if (!out.prehashed && raw->compare(0, 2, "Ed") != 0)
        return std::unexpected(std::string("unsupported signature algorithm"));
    if (!std::equal(key.key_id.begin(), key.key_id.end(),
                    reinterpret_cast<const std::uint8_t*>(raw->data()) + 2))
        return std::unexpected(std::string("the signature was made with another key"));
    std::copy_n(raw->begin() + 10, crypto_sign_BYTES, out.signature.begin());
    out.comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = from_base64(lines[3], "the signature");
    if (!global) return std::unexpected(global.error());
    if (global->size() != crypto_sign_BYTES)
        return std::unexpected(std::string("the trusted comment's signature has the wrong length"));
    out.global = std::move(*global);
    return out;
}

std::expected<std::string, std::string> check_trusted_comment(const MinisignKey& key,
                                                              const Signature& signature) {
    std::string signed_part(reinterpret_cast<const char*>(signature.signature.data()),
                            signature.signature.size());
    signed_part.append(signature.comment);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.global.data()),
                                    reinterpret_cast<const unsigned char*>(signed_part.data()),
                                    signed_part.size(), key.public_key.data()) != 0)
        return std::unexpected(std::string("the trusted comment's signature does not match"));
    return signature.comment;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view file_base64) {
    auto file = from_base64(file_base64, "the public key");
    if (!file) return std::unexpected(file.error());
    auto lines = lines_of(*file);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
        return std::unexpected(std::string("the public key is not a minisign key file"));
    auto raw = from_base64(lines[1], "the public key");
    if (!raw) return std::unexpected(raw.error());
    if (raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0)
        return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
    MinisignKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
    return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignKey& key,
                                                        std::string_view signature_base64,
                                                        std::string_view data) {
    auto signature = parse_signature(key, signature_base64);
    if (!signature) return std::unexpected(signature.error());
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t message_length = data.size();
    if (signature->prehashed) {
        crypto_generichash(hash.data(), hash.size(), message, message_length, nullptr, 0);
        message = hash.data();
        message_length = hash.size();
    }
    if (crypto_sign_verify_detached(signature->signature.data(), message, message_length,
                                    key.public_key.data()) != 0)
        return std::unexpected(std::string("the signature does not match the file"));
    return check_trusted_comment(key, *signature);
}

std::expected<std::string, std::string> trusted_comment(const MinisignKey& key,
                                                        std::string_view signature_base64) {
    auto signature = parse_signature(key, signature_base64);
    if (!signature) return std::unexpected(signature.error());
    return check_trusted_comment(key, *signature);
}

}  // namespace nimbalo::updater
