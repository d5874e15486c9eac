/*
 * Checks the reading and writing of the folder registry's JSON text, an object that maps each id
 * to a pair of path and last-used time. A table of good and bad texts fixes what the parser takes,
 * further tests look at the decoded values, and the last one sends a map through render_folders
 * and back through parse_folders. No file is touched: both functions work on strings.
 */
#include "folder/folders_file.hpp"

#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::folder;

// The count stays 0 for texts that must be refused and is compared only when parsing succeeds.
struct LoadCase {
    const char* name;
    std::string text;
    bool ok;
    size_t count = 0;
};

TEST(FoldersFile, LoadsExactlyTheRegistryShape) {
    // The time must be a plain unsigned 64-bit integer: 18446744073709551615 is the largest, and
    // one more is refused rather than wrapped or rounded. Even 1e3, a whole number, is refused for
    // its form.
    const LoadCase cases[] = {
        {"empty object", "{}", true, 0},
        {"one entry", R"({"a":["/p",1]})", true, 1},
        {"whitespace", " \t\r\n{ \"a\" : [ \"/p\" , 5 ] }\n ", true, 1},
        {"escapes", R"({"a":["\"\\\/\b\f\n\r\t\u00e9",1]})", true, 1},
        {"surrogate pair", R"({"a":["\ud83d\ude00",1]})", true, 1},
        {"max u64", R"({"a":["/p",18446744073709551615]})", true, 1},
        {"duplicates", R"({"a":["/p",1],"a":["/q",2]})", true, 1},
        {"two", R"({"a":["/p",1],"b":["/q",2]})", true, 2},
        {"negative", R"({"a":["/p",-1]})", false},
        {"fraction", R"({"a":["/p",1.5]})", false},
        {"exponent", R"({"a":["/p",1e3]})", false},
        {"over u64", R"({"a":["/p",18446744073709551616]})", false},
        {"trailing text", R"({"a":["/p",1]} x)", false},
        {"array top", R"([])", false},
        {"three elements", R"({"a":["/p",1,2]})", false},
        {"one element", R"({"a":["/p"]})", false},
        {"path not string", R"({"a":[1,1]})", false},
        {"time as string", R"({"a":["/p","1"]})", false},
        {"value object", R"({"a":{"p":1}})", false},
        {"invalid utf8", "{\"a\":[\"\xff\",1]}", false},
        {"lone surrogate", R"({"a":["\ud800",1]})", false},
        {"empty text", "", false},
        {"truncated", R"({"a":["/p",1])", false},
    };
    for (const auto& c : cases) {
        auto r = parse_folders(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.name;
        if (r && c.ok) {
            EXPECT_EQ(r->size(), c.count) << c.name;
        }
    }
}

TEST(FoldersFile, LaterDuplicateWins) {
    auto r = parse_folders(R"({"a":["/p",1],"a":["/q",2]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at("a").path, "/q");
    EXPECT_EQ(r->at("a").last_used, 2u);
}

TEST(FoldersFile, DecodesEscapesAndSurrogates) {
    auto r = parse_folders(R"({"a":["\u0041\ud83d\ude00\\x",7]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at("a").path, "A\xF0\x9F\x98\x80\\x");
}

TEST(FoldersFile, RendersCompactWithStandardEscaping) {
    EXPECT_EQ(render_folders({}), "{}");
    FolderMap one{{"id1", {"q\"b\\s\b\f\n\r\t\x01\x1f\x7f Пап", 42}}};
    // Control characters below 0x20 are escaped, by a short form where JSON has one; 0x7f and
    // Cyrillic letters go out as they are.
    EXPECT_EQ(render_folders(one),
              "{\"id1\":[\"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u001f\x7f Пап\",42]}");
}

TEST(FoldersFile, RoundTrips) {
    // The largest value would come back changed if it passed through a double, which cannot hold
    // it exactly.
    FolderMap m{{"a", {"/home/u/Проект", 1}}, {"b", {"/x\"y", 18446744073709551615ull}}};
    auto r = parse_folders(render_folders(m));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 2u);
    EXPECT_EQ(r->at("a").path, "/home/u/Проект");
    EXPECT_EQ(r->at("b").last_used, 18446744073709551615ull);
}
