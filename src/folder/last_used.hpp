#pragma once
// How long ago a folder was last used, as the folder panel shows it.
#include <chrono>
#include <cstdint>
#include <string>

namespace tovrin::folder {

// "сегодня", "вчера", "N дн. назад" up to a month, else the date as DD.MM.YYYY.
// A time after `today` counts as today.
std::string last_used_text(std::chrono::year_month_day used, std::chrono::year_month_day today);

// The local calendar day of a time in milliseconds since 1970.
std::chrono::year_month_day local_day(uint64_t ms);

} // namespace tovrin::folder
