/*
 * Decodes arbitrary bytes as a path header and traps if the result is invalid UTF-8 or longer than
 * its input; split_relative must merely survive it.
 */
#include "core/env.hpp"
#include "folder/paths.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = tovrin::folder::decode_path_header(text)) {
        if (!tovrin::valid_utf8(*decoded) || decoded->size() > text.size())
            __builtin_trap();
        (void)tovrin::folder::split_relative(*decoded);
    }
    return 0;
}
