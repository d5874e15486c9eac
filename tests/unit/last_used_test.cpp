#include "folder/last_used.hpp"

#include <gtest/gtest.h>

using namespace std::chrono;
using tovrin::folder::last_used_text;

TEST(LastUsed, Texts) {
    const year_month_day today = 2026y / December / 14;
    // Days are counted up to 30: 14 November is 30 days before 14 December, while 13 November, at
    // 31, turns into a plain date.
    struct Case {
        year_month_day used;
        const char* text;
    } cases[] = {
        {today, "сегодня"},
        {2026y / December / 15, "сегодня"}, // a clock set back
        {2026y / December / 13, "вчера"},
        {2026y / December / 12, "2 дн. назад"},
        {2026y / November / 30, "14 дн. назад"}, // across a month's end
        {2026y / November / 14, "30 дн. назад"},
        {2026y / November / 13, "13.11.2026"},
        {2025y / January / 5, "05.01.2025"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(last_used_text(c.used, today), c.text) << c.text;
    // Across a year's end.
    EXPECT_EQ(last_used_text(2025y / December / 31, 2026y / January / 1), "вчера");
}
