#include "common/sqlite.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "support/temp_dir.hpp"

namespace nimbalo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A writable connection of "the other tool", made by the test.
class Writer {
  public:
    explicit Writer(const fs::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    ~Writer() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "") << " in " << sql;
        sqlite3_free(err);
    }

  private:
    sqlite3* db_ = nullptr;
};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::vector<SqlValue>> all_rows(const SqliteReader& db, const std::string& sql,
                                            const std::vector<SqlValue>& params = {}) {
    std::vector<std::vector<SqlValue>> rows;
    auto r = db.query(sql, params, [&](const std::vector<SqlValue>& row) {
        rows.push_back(row);
        return true;
    });
    EXPECT_TRUE(r) << r.error();
    return rows;
}

void make_db(const fs::path& path, const char* journal_mode) {
    Writer w(path);
    w.exec(std::string("PRAGMA journal_mode=") + journal_mode);
    w.exec("CREATE TABLE kv(k TEXT, v)");
    w.exec("INSERT INTO kv VALUES('a', 1), ('b', 2.5), ('c', 'text'), ('d', x'00ff'), ('e', NULL)");
}

TEST(SqliteReader, OpeningAndReadingCreatesNoFileBesideTheDatabase) {
    for (const char* mode : {"DELETE", "WAL", "TRUNCATE"}) {
        TempDir dir;
        fs::path path = dir / "state.vscdb";
        make_db(path, mode);
        auto before = names_in(dir.path());
        {
            auto db = SqliteReader::open(path);
            ASSERT_TRUE(db) << mode << ": " << db.error();
            EXPECT_EQ(all_rows(*db, "SELECT count(*) FROM kv").at(0).at(0),
                      SqlValue(std::int64_t{5}))
                << mode;
            EXPECT_EQ(names_in(dir.path()), before) << mode << " while open";
        }
        EXPECT_EQ(names_in(dir.path()), before) << mode << " after close";
    }
}

TEST(SqliteReader, MissingOrBadFilesFailWithoutCreatingAnything) {
    TempDir dir;
    dir.write("not-a-db", "this is not an SQLite database, just some text....................");
    dir.write("empty", "");
    struct Case {
        fs::path path;
        bool opens;  // a bad file may only fail at the first query
    } cases[] = {
        {dir / "missing.db", false},
        {dir / "no-folder" / "x.db", false},
        {dir.path(), false},
        {dir / "not-a-db", true},
    };
    for (const Case& c : cases) {
        auto db = SqliteReader::open(c.path);
        if (db) {
            EXPECT_TRUE(c.opens) << c.path;
            auto q = db->query("SELECT 1 FROM sqlite_master", {}, [](const auto&) { return true; });
            EXPECT_FALSE(q) << c.path;
        } else {
            EXPECT_FALSE(db.error().empty());
        }
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"empty", "not-a-db"}));
}

TEST(SqliteReader, SeesWhatALiveWalWriterCommitted) {
    TempDir dir;
    fs::path path = dir / "live.db";
    make_db(path, "WAL");
    Writer tool(path);
    tool.exec("PRAGMA wal_autocheckpoint=0");
    tool.exec("INSERT INTO kv VALUES('f', 6)");
    ASSERT_TRUE(fs::exists(dir / "live.db-wal"));
    auto db = SqliteReader::open(path);
    ASSERT_TRUE(db) << db.error();
    auto rows = all_rows(*db, "SELECT v FROM kv WHERE k = ?", {std::string("f")});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], SqlValue(std::int64_t{6}));
    tool.exec("INSERT INTO kv VALUES('g', 7)");
    EXPECT_EQ(all_rows(*db, "SELECT count(*) FROM kv")[0][0], SqlValue(std::int64_t{7}));
}

// The owner stopped without a checkpoint: the newest commits are only in the "-wal", and there
// is no "-shm". The reader must see them, not the stale main file.
TEST(SqliteReader, WalWithoutShmIsReadWithTheWal) {
    TempDir dir;
    fs::path live = dir / "live.db";
    make_db(live, "WAL");
    {
        Writer tool(live);
        tool.exec("PRAGMA wal_autocheckpoint=0");
        tool.exec("INSERT INTO kv VALUES('f', 6)");
        // A copy taken while the owner runs: main file and "-wal", no "-shm".
        fs::copy_file(live, dir / "copy.db");
        fs::copy_file(dir / "live.db-wal", dir / "copy.db-wal");
    }
    ASSERT_FALSE(fs::exists(dir / "copy.db-shm"));
    ASSERT_GT(fs::file_size(dir / "copy.db-wal"), 0u);
    auto db = SqliteReader::open(dir / "copy.db");
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(all_rows(*db, "SELECT count(*) FROM kv")[0][0], SqlValue(std::int64_t{6}));
}

// Hostile databases in another tool's place: each query ends with an error within its limits
// and the next query on a sound database still works.
TEST(SqliteReader, HostileDatabasesEndWithinTheLimits) {
    TempDir dir;
    fs::path path = dir / "tool.db";
    {
        Writer w(path);
        w.exec("CREATE TABLE kv(k TEXT, v)");
        w.exec("INSERT INTO kv VALUES('a', 1)");
        w.exec("CREATE VIEW endless AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
               "FROM r) SELECT n FROM r");
        w.exec("CREATE TABLE big(v)");
        w.exec("INSERT INTO big VALUES(zeroblob(2000000))");
    }
    SqlLimits limits;
    limits.time_budget = std::chrono::milliseconds(300);
    limits.max_rows = 1000;
    limits.max_value_bytes = 1000000;
    auto db = SqliteReader::open(path, 1000, limits);
    ASSERT_TRUE(db) << db.error();
    struct Case {
        const char* sql;
        const char* error;  // the start of the failure text
    };
    const Case cases[] = {
        {"SELECT count(*) FROM endless", "query failed: took longer than 300 ms"},
        {"SELECT max(n) FROM (SELECT n FROM endless ORDER BY n DESC)",
         "query failed: took longer than 300 ms"},
        {"SELECT n FROM endless", "query failed: more than 1000 rows"},
        {"SELECT v FROM big", "query failed: "},
    };
    for (const Case& c : cases) {
        std::size_t rows = 0;
        auto r = db->query(c.sql, {}, [&](const auto&) { return ++rows, true; });
        ASSERT_FALSE(r) << c.sql;
        EXPECT_TRUE(r.error().starts_with(c.error)) << c.sql << ": " << r.error();
        EXPECT_LE(rows, limits.max_rows) << c.sql;
        EXPECT_EQ(all_rows(*db, "SELECT v FROM kv WHERE k = 'a'").size(), 1u) << c.sql;
    }
}

// A FIFO where the database should be: refused at once, never waiting for a writer.
TEST(SqliteReader, FifoInPlaceOfTheDatabaseIsRefused) {
    TempDir dir;
    fs::path path = dir / "workbuddy.db";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto db = SqliteReader::open(path);
    ASSERT_FALSE(db);
    EXPECT_NE(db.error().find("not a regular file"), std::string::npos) << db.error();
}

TEST(SqliteReader, ValuesAndBoundParameters) {
    TempDir dir;
    fs::path path = dir / "v.db";
    make_db(path, "DELETE");
    auto db = SqliteReader::open(path);
    ASSERT_TRUE(db);
    auto rows = all_rows(*db, "SELECT k, v FROM kv ORDER BY k");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][1], SqlValue(std::int64_t{1}));
    EXPECT_EQ(rows[1][1], SqlValue(2.5));
    EXPECT_EQ(rows[2][1], SqlValue(std::string("text")));
    EXPECT_EQ(rows[3][1], SqlValue(std::string("\x00\xff", 2)));
    EXPECT_EQ(rows[4][1], SqlValue(nullptr));

    struct Case {
        std::vector<SqlValue> params;
        std::size_t count;
    } cases[] = {
        {{std::string("a"), std::int64_t{0}}, 1},
        {{std::string("a' OR '1'='1"), std::int64_t{0}}, 0},  // a value, never SQL
        {{std::string("%"), std::int64_t{0}}, 0},
        {{nullptr, std::int64_t{0}}, 0},
        {{std::string("b"), 2.0}, 1},
    };
    for (const Case& c : cases) {
        auto got = all_rows(*db, "SELECT k FROM kv WHERE k = ?1 AND v > ?2", c.params);
        EXPECT_EQ(got.size(), c.count);
    }

    int seen = 0;
    ASSERT_TRUE(db->query("SELECT k FROM kv", {}, [&](const auto&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);  // stopped by the callback
}

TEST(SqliteReader, RefusesWritesAndMalformedQueries) {
    TempDir dir;
    fs::path path = dir / "q.db";
    make_db(path, "DELETE");
    auto db = SqliteReader::open(path);
    ASSERT_TRUE(db);
    auto noop = [](const std::vector<SqlValue>&) { return true; };
    struct Case {
        std::string sql;
        std::vector<SqlValue> params;
    } cases[] = {
        {"INSERT INTO kv VALUES('x', 1)", {}},
        {"DELETE FROM kv", {}},
        {"SELECT 1; DELETE FROM kv", {}},
        {"SELECT * FROM missing_table", {}},
        {"SELECT k FROM kv WHERE k = ?", {}},                                    // too few
        {"SELECT k FROM kv WHERE k = ?", {std::string("a"), std::string("b")}},  // too many
        {"", {}},
        {"NOT SQL", {}},
        {"ATTACH DATABASE 'other.db' AS o", {}},
    };
    for (const Case& c : cases) EXPECT_FALSE(db->query(c.sql, c.params, noop)) << c.sql;
    EXPECT_EQ(all_rows(*db, "SELECT count(*) FROM kv")[0][0], SqlValue(std::int64_t{5}));
    EXPECT_FALSE(fs::exists(dir / "other.db"));
    EXPECT_TRUE(db->query("SELECT 1;  ", {}, noop));  // a trailing semicolon is fine
}

TEST(SqliteReader, PathCharactersAreNotUriSyntax) {
    TempDir dir;
    fs::path path = dir / "a?mode=rwc&b#c%20 数据.db";
    make_db(path, "DELETE");
    auto db = SqliteReader::open(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(all_rows(*db, "SELECT count(*) FROM kv")[0][0], SqlValue(std::int64_t{5}));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_FALSE(SqliteReader::open(dir / "a?mode=rwc"));
    EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(SqliteReader, BusyDatabaseGivesAnErrorAfterTheTimeout) {
    TempDir dir;
    fs::path path = dir / "busy.db";
    make_db(path, "DELETE");
    Writer tool(path);
    tool.exec("BEGIN EXCLUSIVE");
    tool.exec("INSERT INTO kv VALUES('z', 0)");
    auto db = SqliteReader::open(path, 50);
    ASSERT_TRUE(db);
    auto r = db->query("SELECT count(*) FROM kv", {}, [](const auto&) { return true; });
    EXPECT_FALSE(r);
    tool.exec("COMMIT");
    EXPECT_EQ(all_rows(*db, "SELECT count(*) FROM kv")[0][0], SqlValue(std::int64_t{6}));
}

}  // namespace
}  // namespace nimbalo
