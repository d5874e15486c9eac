/*
 * Checks the functions that turn a server's suggested name into a file name and choose a free one.
 * A suggestion passes through safe_download_name first, then numbered_name puts a counter into the
 * result, and first_free_name tries such names against a predicate until one is not taken.
 */
#include "browser/download_name.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <set>

using namespace tovrin::browser;

TEST(DownloadName, SuggestedNamesAreMadeSafe) {
    struct Case {
        std::string suggested, expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", "bashrc"},
        {"dir/sub/file.txt", "file.txt"},
        {"C:\\Users\\x\\file.txt", "file.txt"},
        {"", "download"},
        {"..", "download"},
        {" . ", "download"},
        {"line\nbreak\t.txt", "line_break_.txt"},
        {"trailing dot.", "trailing dot"},
        {"Отчёт за май.xlsx", "Отчёт за май.xlsx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
}

// The inputs are 300 or 304 bytes long: 150 Cyrillic letters take two bytes each, so the limits
// below count bytes, not letters.
TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
    const std::string stem(150, 'a');
    std::string cyrillic;
    for (int i = 0; i < 150; ++i)
        cyrillic += "ж";
    for (const std::string& name : {stem + stem + ".pdf", cyrillic + ".pdf", cyrillic}) {
        const std::string safe = safe_download_name(name);
        EXPECT_LE(safe.size(), 200u);
        // Room has to remain for a counter such as " (999)" and the suffix of a partial file,
        // since Linux file systems commonly cap one name at 255 bytes.
        EXPECT_LE(numbered_name(safe, 999).size() + partial_suffix.size(), 255u);
        EXPECT_EQ(safe.ends_with(".pdf"), name.ends_with(".pdf")) << safe;
        // No cut inside a two-byte letter.
        EXPECT_TRUE(g_utf8_validate(safe.data(), static_cast<gssize>(safe.size()), nullptr));
    }
}

TEST(DownloadName, NumbersGoBeforeTheExtension) {
    struct Case {
        std::string name;
        unsigned n;
        std::string expected;
    } cases[] = {
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (1).pdf"},
        {"report.pdf", 12, "report (12).pdf"},
        {"archive.tar.gz", 1, "archive (1).tar.gz"},
        {"Makefile", 2, "Makefile (2)"},
        {".bashrc", 1, ".bashrc (1)"},
        {"a.b.c", 1, "a.b (1).c"},
        {"tar.gz", 1, "tar (1).gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered_name(c.name, c.n), c.expected) << c.name << " " << c.n;
}

TEST(DownloadName, FirstFreeNameSkipsTakenOnes) {
    std::set<std::string> taken = {"a.txt", "a (1).txt", "a (3).txt"};
    auto is_taken = [&](const std::string& n) { return taken.contains(n); };
    EXPECT_EQ(first_free_name("a.txt", is_taken), "a (2).txt");
    EXPECT_EQ(first_free_name("b.txt", is_taken), "b.txt");
    // The limit of 2 covers "a.txt" and "a (1).txt", both taken, so the free "a (2).txt" is not
    // reached.
    EXPECT_EQ(first_free_name("a.txt", is_taken, 2), std::nullopt);
}
