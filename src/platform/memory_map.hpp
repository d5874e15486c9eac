#pragma once
// Reading the process's memory map (/proc/self/maps).
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin::platform {

struct AddressRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

// From the text of /proc/self/maps: the run of adjacent private anonymous read-write
// mappings that holds `address`, or nothing when it lies in none.
std::optional<AddressRange> anonymous_run_around(std::string_view maps, uintptr_t address);

} // namespace tovrin::platform
