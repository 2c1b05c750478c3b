#include "cursor_theme/state.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace nimbalo::cursor_theme {
namespace {

PersistedCursorState capybara() {
    PersistedCursorState s;
    s.active = true;
    s.packId = "capybara";
    s.packName = "水豚噜噜";
    s.sizeId = "md";
    s.sizePx = 64;
    s.appliedAt = 1760000000;
    return s;
}

TEST(CursorState, StoredBytesAfterApplyAndRestore) {
    EXPECT_EQ(cursor_state_bytes(capybara()),
              "{\n"
              "  \"active\": true,\n"
              "  \"packId\": \"capybara\",\n"
              "  \"packName\": \"水豚噜噜\",\n"
              "  \"sizeId\": \"md\",\n"
              "  \"sizePx\": 64,\n"
              "  \"activeDir\": null,\n"
              "  \"appliedAt\": 1760000000\n"
              "}");
    EXPECT_EQ(cursor_state_bytes({}),
              "{\n  \"active\": false,\n  \"packId\": null,\n  \"packName\": null,\n"
              "  \"sizeId\": null,\n  \"sizePx\": null,\n  \"activeDir\": null,\n"
              "  \"appliedAt\": null\n}");
}

TEST(CursorState, StrictReadingTable) {
    struct Row {
        const char* text;
        bool readable;
        bool active;
    };
    const Row rows[] = {
        {R"({"active": true})", true, true},
        {R"({"active": false, "extra": [1, 2]})", true, false},
        {R"({"active": true, "sizePx": null, "packId": null})", true, true},
        {"{\"active\": true}\n  \t", true, true},
        {R"({"packId": "x"})", false, false},
        {R"({"active": true,})", false, false},
        {R"({"active": true, "sizePx": "64"})", false, false},
        {R"({"active": true, "sizePx": -1})", false, false},
        {R"({"active": true, "sizePx": 64.5})", false, false},
        {R"({"active": true, "sizePx": 4294967296})", false, false},
        {R"({"active": true, "active": false})", false, false},
        {R"({"active": true} x)", false, false},
        {R"({"active": "yes"})", false, false},
        {R"({"active": true, "packName": 5})", false, false},
        {"[true]", false, false},
        {"", false, false},
    };
    for (const Row& r : rows) {
        auto parsed = parse_cursor_state(r.text);
        EXPECT_EQ(parsed.has_value(), r.readable) << r.text;
        if (parsed) {
            EXPECT_EQ(parsed->active, r.active) << r.text;
        }
    }
    auto round = parse_cursor_state(cursor_state_bytes(capybara()));
    ASSERT_TRUE(round);
    EXPECT_EQ(*round, capybara());
}

TEST(CursorState, StatusFromTheFileOrTheDefault) {
    testing::TempDir dir;
    const auto data = dir / "data";
    EXPECT_EQ(cursor_status_to_json(read_cursor_state(data)),
              R"({"active":false,"packId":null,"packName":null,"sizeId":null,"sizePx":null,)"
              R"("appliedAt":null,"platform":"linux","supported":true})");

    ASSERT_TRUE(write_cursor_state(data, capybara()));
    CursorStatus status = read_cursor_state(data);
    EXPECT_TRUE(status.active);
    EXPECT_EQ(status.packName, "水豚噜噜");
    EXPECT_EQ(status.appliedAt, 1760000000u);

    dir.write("data/cursor-theme-state.json", R"({"active": true})");
    EXPECT_EQ(cursor_status_to_json(read_cursor_state(data)),
              R"({"active":true,"packId":null,"packName":null,"sizeId":null,"sizePx":null,)"
              R"("appliedAt":null,"platform":"linux","supported":true})");

    dir.write("data/cursor-theme-state.json", R"({"active": true, "sizePx": "64"})");
    EXPECT_FALSE(read_cursor_state(data).active);
}

TEST(CursorState, FailedWriteIsReported) {
    testing::TempDir dir;
    // The data folder is a file: nothing can be written below it.
    const auto blocked = dir.write("blocked", "x");
    auto written = write_cursor_state(blocked, capybara());
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("cursor-theme-state.json"), std::string::npos);
}

}  // namespace
}  // namespace nimbalo::cursor_theme
