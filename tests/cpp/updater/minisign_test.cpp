#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include "updater/release_fixtures.hpp"

namespace nimbalo::updater {
namespace {

using testing::SigningKey;

TEST(Minisign, SignaturesHoldOnlyForTheSignedFileAndTheConfiguredKey) {
    SigningKey key;
    SigningKey foreign("otherkey");  // another key with another id
    SigningKey same_id("testkey1");  // another key that claims the configured key's id
    const std::string archive = "release archive bytes \x01\x02\x03";
    std::string flipped = archive;
    flipped[3] ^= 0x01;

    // A trusted comment changed after signing.
    std::string file;
    {
        std::string text = [&] {
            std::string b64 = key.sign(archive);
            std::string out(b64.size(), '\0');
            std::size_t n = 0;
            sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(),
                              b64.size(), nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL);
            out.resize(n);
            return out;
        }();
        auto at = text.find("file:nimbalo");
        text.replace(at, 5, "file:");  // same length is not needed; any change breaks it
        text.insert(at + 5, "x");
        file = testing::base64(text);
    }

    struct Case {
        const char* what;
        std::string signature;
        std::string data;
        bool holds;
        const char* error;  // part of the failure text
    } cases[] = {
        {"prehashed signature", key.sign(archive), archive, true, ""},
        {"legacy signature of the whole file", key.sign(archive, false), archive, true, ""},
        {"one flipped byte", key.sign(archive), flipped, false, "does not match the file"},
        {"a foreign key", foreign.sign(archive), archive, false, "another key"},
        {"a foreign key under the configured id", same_id.sign(archive), archive, false,
         "does not match the file"},
        {"an edited trusted comment", file, archive, false, "trusted comment"},
        {"not Base64", "@@@", archive, false, "Base64"},
        {"not a signature file", testing::base64("hello\n"), archive, false, "minisign"},
    };
    auto configured = parse_minisign_key(key.public_key_config());
    ASSERT_TRUE(configured.has_value()) << configured.error();
    for (const auto& c : cases) {
        auto verified = verify_minisign(*configured, c.signature, c.data);
        EXPECT_EQ(verified.has_value(), c.holds) << c.what;
        if (verified)
            EXPECT_EQ(*verified, "timestamp:1700000000\tfile:nimbalo.tar.gz") << c.what;
        else
            EXPECT_NE(verified.error().find(c.error), std::string::npos)
                << c.what << ": " << verified.error();
    }
}

TEST(Minisign, TheTrustedCommentHoldsWithoutTheFile) {
    SigningKey key;
    SigningKey same_id("testkey1");
    auto configured = parse_minisign_key(key.public_key_config());
    ASSERT_TRUE(configured.has_value()) << configured.error();
    const std::string comment = "timestamp:1700000000\tfile:nimbalo-1.7.0.tar.gz";
    auto read = trusted_comment(*configured, key.sign("any bytes", true, comment));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, comment);
    // the comment's own signature is what holds it, not the key id
    auto forged = trusted_comment(*configured, same_id.sign("any bytes", true, comment));
    ASSERT_FALSE(forged.has_value());
    EXPECT_NE(forged.error().find("trusted comment"), std::string::npos) << forged.error();
}

TEST(Minisign, TheBuildsPublicKeyParsesAndBrokenKeysAreRefused) {
    const std::string build_key =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzRBM0RCQjU5NjQzQzY0RApSV1JOeGtPV3"
        "RkdWpOSG03ZDMvekZXU1Joa014ckxqbVhjZGFZeEJqQkpjcmxsMU1WY0VPaVM5Uwo=";
    EXPECT_TRUE(parse_minisign_key(build_key).has_value());
    for (const std::string& broken :
         {std::string(""), testing::base64("untrusted comment: x\n"),
          testing::base64("untrusted comment: x\n" + testing::base64("Ed12345678short") + "\n"),
          testing::base64(
              "no comment\nRWRNxkOWtdujNHm7d3/zFWSRhkMxrLjmXcdaYxBjBJcrll1MVcEOiS9S\n")})
        EXPECT_FALSE(parse_minisign_key(broken).has_value()) << broken;
}

}  // namespace
}  // namespace nimbalo::updater
