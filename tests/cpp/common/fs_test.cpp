#include "common/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace nimbalo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(AtomicWrite, ReplacesWholeFileWithModeAndLeavesNoTemporary) {
    TempDir dir;
    fs::path target = dir.write("store.json", "old contents that are longer than the new ones");
    ::chmod(target.c_str(), 0644);
    ASSERT_TRUE(atomic_write(target, "new"));
    EXPECT_EQ(*read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);  // the old mode is not kept
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});

    ASSERT_TRUE(atomic_write(dir / "shared.txt", "x", 0644));
    EXPECT_EQ(mode_of(dir / "shared.txt"), 0644u);
    ASSERT_TRUE(atomic_write(dir / "empty", ""));
    EXPECT_EQ(*read_file(dir / "empty"), "");
}

TEST(AtomicWrite, FailuresAreValuesAndCleanUp) {
    TempDir dir;
    fs::create_directories(dir / "sub" / "inner");
    struct Case {
        fs::path path;
        const char* why;
    } cases[] = {
        {dir / "missing-folder" / "f.json", "folder does not exist"},
        {dir / "sub", "target is a folder"},
        {dir / "sub" / "..", "no file name"},
        {fs::path(), "empty path"},
        {dir / std::string("sub\0evil", 8), "NUL inside the name"},
    };
    for (const Case& c : cases) {
        auto r = atomic_write(c.path, "data");
        ASSERT_FALSE(r) << c.why;
        EXPECT_FALSE(r.error().empty()) << c.why;
    }
    // Nothing was left behind by the failed attempts.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sub"});
    EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"inner"});
}

TEST(AtomicWrite, FailedWriteKeepsOldFileAndRemovesTemporary) {
    TempDir dir;
    fs::path target = dir.write("store.json", "old");
    // A file size limit makes the write itself fail half-way (EFBIG once SIGXFSZ is ignored).
    struct sigaction ignore {
    }, old_action{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    struct rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    small.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto r = atomic_write(target, std::string(100, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("cannot write"), std::string::npos) << r.error();
    EXPECT_EQ(*read_file(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
}

TEST(AtomicWriteNew, NeverReplacesAnExistingFile) {
    TempDir dir;
    fs::path target = dir / "endpoint.json";
    ASSERT_TRUE(atomic_write_new(target, "first"));
    auto again = atomic_write_new(target, "second");
    ASSERT_FALSE(again);
    EXPECT_EQ(*read_file(target), "first");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"endpoint.json"});
    // An existing symbolic link, even a dangling one, counts as existing.
    fs::create_symlink(dir / "nowhere", dir / "link");
    EXPECT_FALSE(atomic_write_new(dir / "link", "x"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(FileStamp, ChangesWithContentAndMtime) {
    TempDir dir;
    fs::path f = dir.write("a.log", "12345");
    auto s1 = file_stamp(f);
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->size, 5u);
    struct timeval times[2] = {{1700000000, 123456}, {1700000000, 123456}};
    ASSERT_EQ(::utimes(f.c_str(), times), 0);
    auto s2 = file_stamp(f);
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->mtime_ns, 1700000000123456000);
    EXPECT_EQ(mtime_ms(*s2), 1700000000123u);
    EXPECT_EQ(s2->inode, s1->inode);
    EXPECT_NE(*s1, *s2);

    // Replaced by an atomic write with the same size and mtime: the inode tells it apart.
    ASSERT_TRUE(atomic_write(f, "54321"));
    ASSERT_EQ(::utimes(f.c_str(), times), 0);
    auto s3 = file_stamp(f);
    ASSERT_TRUE(s3);
    EXPECT_NE(*s3, *s2);

    EXPECT_FALSE(file_stamp(dir / "missing"));
    EXPECT_EQ(mtime_ms(FileStamp{.mtime_ns = -5'000'000}), 0u);
}

TEST(ReadFile, CapAndNonRegularFiles) {
    TempDir dir;
    fs::path f = dir.write("f", "0123456789");
    struct Case {
        std::uint64_t cap;
        bool ok;
    } cases[] = {{UINT64_MAX, true}, {10, true}, {9, false}, {0, false}};
    for (const Case& c : cases) {
        auto r = read_file(f, c.cap);
        EXPECT_EQ(r.has_value(), c.ok) << c.cap;
        if (r) {
            EXPECT_EQ(*r, "0123456789");
        }
    }
    EXPECT_EQ(*read_file(dir.write("empty", ""), 0), "");
    EXPECT_FALSE(read_file(dir / "missing"));
    EXPECT_FALSE(read_file(dir.path()));
    EXPECT_FALSE(read_file(fs::path(f.string() + std::string("\0x", 2))));  // not cut to `f`
    // A FIFO is refused at once instead of blocking the reader.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(read_file(dir / "fifo"));
    EXPECT_FALSE(read_tool_tail(dir / "fifo", 10));
}

TEST(ReadToolTail, LastBytes) {
    TempDir dir;
    fs::path f = dir.write("log.jsonl", "line1\nline2\nline3\n");
    struct Case {
        std::uint64_t max;
        std::string tail;
    } cases[] = {
        {6, "line3\n"}, {18, "line1\nline2\nline3\n"}, {100, "line1\nline2\nline3\n"}, {0, ""}};
    for (const Case& c : cases) EXPECT_EQ(*read_tool_tail(f, c.max), c.tail) << c.max;
    EXPECT_FALSE(read_tool_tail(dir / "missing", 10));
}

// Other tools' documents and tails: a file over the cap is refused whole, a document over its
// own limit too, both before a byte is read (a sparse 2 GiB file would otherwise cost its limit).
TEST(ToolFiles, SizeRule) {
    TempDir dir;
    fs::path small = dir.write("small", "0123456789");
    fs::path huge = dir.write("huge", "x");
    ASSERT_EQ(::truncate(huge.c_str(), off_t{2} << 30), 0);
    struct Case {
        const char* what;
        std::expected<std::string, std::string> got;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"document within its limit", read_tool_file(small, 10), "0123456789"},
        {"document over its limit", read_tool_file(small, 9), std::nullopt},
        {"huge document", read_tool_file(huge, UINT64_MAX), std::nullopt},
        {"tail of a small file", read_tool_tail(small, 4), "6789"},
        {"tail of a huge file", read_tool_tail(huge, 4), std::nullopt},
        // A file that holds more than the size it had when opened (this one always says 0): a
        // reader stops at that size, whatever the writer adds meanwhile.
        {"document past its size", read_tool_file("/proc/self/status", 1 << 20), ""},
        {"tail past its size", read_tool_tail("/proc/self/status", 1 << 20), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.has_value(), c.expected.has_value()) << c.what;
        if (c.got && c.expected) {
            EXPECT_EQ(*c.got, *c.expected) << c.what;
        }
    }
    struct Start {
        std::uint64_t size, tail;
        std::optional<std::uint64_t> start;
    };
    const Start starts[] = {{100, 10, 90},
                            {10, 10, 0},
                            {kMaxToolFileBytes, kMaxToolFileBytes, 0},
                            {kMaxToolFileBytes + 1, kMaxToolFileBytes, std::nullopt},
                            {kMaxToolFileBytes + 1, 10, std::nullopt}};
    for (const Start& s : starts) EXPECT_EQ(tool_file_start(s.size, s.tail), s.start) << s.size;
}

TEST(EnsurePrivateDir, CreatesAndTightens) {
    TempDir dir;
    fs::path nested = dir / "a" / "b" / "c";
    ASSERT_TRUE(ensure_private_dir(nested));
    EXPECT_EQ(mode_of(nested), 0700u);

    fs::path loose = dir / "loose";
    fs::create_directory(loose);
    ::chmod(loose.c_str(), 0777);
    ASSERT_TRUE(ensure_private_dir(loose));
    EXPECT_EQ(mode_of(loose), 0700u);

    // Again on an existing private folder: nothing to do, no error.
    ASSERT_TRUE(ensure_private_dir(loose));

    dir.write("file", "x");
    EXPECT_FALSE(ensure_private_dir(dir / "file"));
    EXPECT_FALSE(ensure_private_dir(dir / "file" / "below"));
    EXPECT_FALSE(ensure_private_dir(fs::path()));
}

TEST(EnsurePrivateDir, UmaskDoesNotWidenOrNarrowTheResult) {
    TempDir dir;
    mode_t old = ::umask(0077);
    auto r = ensure_private_dir(dir / "x", 0750);
    ::umask(old);
    ASSERT_TRUE(r);
    EXPECT_EQ(mode_of(dir / "x"), 0750u);
}

}  // namespace
}  // namespace nimbalo
