/*
 * Words the age of a last use by calendar days, not elapsed hours: a use at 23:59 is "вчера" two
 * minutes later. Both dates must be days of the same time zone, which `local_day` gives.
 */
#include "folder/last_used.hpp"

#include <ctime>
#include <string>

namespace tovrin::folder {

namespace {
constexpr int month_days = 30;
}

std::string last_used_text(std::chrono::year_month_day used, std::chrono::year_month_day today) {
    const auto days = (std::chrono::sys_days(today) - std::chrono::sys_days(used)).count();
    if (days <= 0)
        return "сегодня";
    if (days == 1)
        return "вчера";
    // Day 30 still gets the count; from day 31 on the date is shown.
    if (days <= month_days)
        return std::to_string(days) + " дн. назад";
    auto two_digits = [](unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return two_digits(static_cast<unsigned>(used.day())) + "." +
           two_digits(static_cast<unsigned>(used.month())) + "." +
           std::to_string(static_cast<int>(used.year()));
}

std::chrono::year_month_day local_day(uint64_t ms) {
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // `tm` counts years from 1900 and months from 0, so 125 and 0 mean January 2025.
    return std::chrono::year_month_day{std::chrono::year(tm.tm_year + 1900),
                                       std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                       std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
}

} // namespace tovrin::folder
