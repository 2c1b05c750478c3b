#pragma once
// Release files made by the tests: a minisign key pair with its signatures (made with libsodium)
// and tar archives (made with libarchive).
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "updater/manifest.hpp"

namespace nimbalo::testing {

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

class SigningKey {
  public:
    explicit SigningKey(std::string id = "testkey1") : id_(std::move(id)) {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(public_.data(), secret_.data());
    }
    // Base64 of the public-key file, as the configuration holds it.
    std::string public_key_config() const {
        std::string raw = "Ed" + id_ + bytes(public_);
        return base64("untrusted comment: minisign public key\n" + base64(raw) + "\n");
    }
    // Base64 of the .minisig file for `data`; `prehashed` selects the "ED" form.
    std::string sign(std::string_view data, bool prehashed = true,
                     std::string comment = "timestamp:1700000000\tfile:nimbalo.tar.gz") const {
        std::string message(data);
        if (prehashed) {
            std::array<unsigned char, 64> hash{};
            crypto_generichash(hash.data(), hash.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
            message = bytes(hash);
        }
        std::string sig = detached(message);
        std::string global = detached(sig + comment);
        std::string file = "untrusted comment: signature from a test key\n" +
                           base64((prehashed ? "ED" : "Ed") + id_ + sig) +
                           "\ntrusted comment: " + comment + "\n" + base64(global) + "\n";
        return base64(file);
    }

  private:
    template <std::size_t N>
    static std::string bytes(const std::array<unsigned char, N>& a) {
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }
    std::string detached(const std::string& message) const {
        std::array<unsigned char, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret_.data());
        return bytes(sig);
    }
    std::string id_;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
};

// The trusted comment a release archive of `version` for this platform is signed with.
inline std::string release_comment(const std::string& version) {
    return "timestamp:1700000000\tfile:nimbalo-" + version + "-" +
           std::string(updater::platform_key()) + ".tar.gz";
}

struct TarEntry {
    std::string name;
    enum Kind { File, Dir, Symlink, Hardlink, Fifo } kind = File;
    std::string content;  // file contents, or the link's target
    int mode = 0644;
};

// A gzip-compressed tar archive of `entries`.
inline std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    std::vector<char> buffer(4 * 1024 * 1024);
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
            case TarEntry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case TarEntry::Dir:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case TarEntry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
            case TarEntry::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.content.c_str());
                break;
            case TarEntry::Fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        archive_write_header(a, entry);
        if (e.kind == TarEntry::File) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

}  // namespace nimbalo::testing
