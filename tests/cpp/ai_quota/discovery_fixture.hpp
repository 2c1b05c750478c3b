#pragma once
// Building other tools' files for the discovery tests: SQLite databases (values bound), file
// times, RFC 3339 stamps and identity tokens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::ai_quota::testing {

// A home folder for one test, with the XDG folders unset so that every tool's files live at
// their usual places below it.
class DiscoveryHome {
  public:
    DiscoveryHome() : config_("XDG_CONFIG_HOME", nullptr), data_("XDG_DATA_HOME", nullptr) {}
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path write(std::string_view name, std::string_view bytes) const {
        return dir_.write(name, bytes);
    }
    std::filesystem::path mkdir(std::string_view name) const {
        std::filesystem::create_directories(dir_.path() / name);
        return dir_.path() / name;
    }

  private:
    nimbalo::testing::ScopedEnv config_, data_;
    nimbalo::testing::TempDir dir_;
};

// Secrets that the fixtures put where other tools keep theirs: none may appear in any output.
inline const std::vector<std::string> kSentinels = {
    "SENTINEL-ACCESS-7f3a",        "SENTINEL-REFRESH-91c2",       "SENTINEL-IDSIG-55d0",
    "SENTINEL-KIRO-TOKEN-e81b",    "SENTINEL-CLIENT-SECRET-2c4d", "SENTINEL-TRAE-CRED-0a9e",
    "SENTINEL-COPILOT-VALUE-6b71", "SENTINEL-CLAUDE-OAUTH-3d8f"};

inline void expect_no_sentinel(const std::string& text, const std::string& where) {
    for (const auto& s : kSentinels)
        EXPECT_EQ(text.find(s), std::string::npos) << s << " leaked into " << where;
}

// A database with one table; every row's values are bound, never spliced into SQL.
inline void make_db(const std::filesystem::path& path, const std::string& create,
                    const std::string& insert, const std::vector<std::vector<std::string>>& rows,
                    bool wal = false) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    if (wal) {
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto& row : rows) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        for (std::size_t i = 0; i < row.size(); ++i)
            sqlite3_bind_text(stmt, static_cast<int>(i) + 1, row[i].c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

inline void set_mtime_ms(const std::filesystem::path& path, std::uint64_t ms) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// "2026-12-17T10:00:00.000Z" for an epoch-ms instant.
inline std::string rfc3339(std::uint64_t ms) {
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm tm {};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03uZ", buf, static_cast<unsigned>(ms % 1000));
    return out;
}

inline std::string base64url(std::string_view bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += abc[(acc >> bits) & 63];
        }
    }
    if (bits > 0) out += abc[(acc << (6 - bits)) & 63];
    return out;
}

// A Codex sign-in file: an identity token whose claims carry the account facts, beside the
// access and refresh tokens (sentinels).
inline std::string codex_auth_json(const std::string& email, const std::string& plan,
                                   const std::string& account_id, const Json& organizations) {
    Json claims = {{"email", email},
                   {"https://api.openai.com/auth",
                    {{"chatgpt_plan_type", plan},
                     {"chatgpt_account_id", account_id},
                     {"organizations", organizations}}},
                   {"sub", "SENTINEL-CLIENT-SECRET-2c4d"}};
    std::string token = base64url(R"({"alg":"RS256"})") + "." + base64url(claims.dump()) + "." +
                        base64url("SENTINEL-IDSIG-55d0");
    Json auth = {{"auth_mode", "chatgpt"},
                 {"OPENAI_API_KEY", "SENTINEL-CLIENT-SECRET-2c4d"},
                 {"tokens",
                  {{"id_token", token},
                   {"access_token", "SENTINEL-ACCESS-7f3a"},
                   {"refresh_token", "SENTINEL-REFRESH-91c2"},
                   {"account_id", account_id}}}};
    return auth.dump();
}

}  // namespace nimbalo::ai_quota::testing
