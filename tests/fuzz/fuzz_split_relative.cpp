/*
 * Splits arbitrary text as a relative path and traps on a part that is empty, "." or "..", or
 * holds a slash; may_write must merely return.
 */
#include "folder/paths.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto parts = tovrin::folder::split_relative(text)) {
        (void)tovrin::folder::may_write(*parts);
        for (const auto& p : *parts)
            if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos)
                __builtin_trap();
    }
    return 0;
}
