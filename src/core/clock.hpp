#pragma once
#include <cstdint>
#include <ctime>

namespace tovrin {

// Milliseconds since 1970-01-01 UTC; earlier times give 0.
uint64_t to_ms(const timespec& ts);
uint64_t now_ms();

} // namespace tovrin
