#include "folder/folders_file.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto reg = tovrin::folder::parse_folders(text)) {
        // What was read must be written and read back unchanged.
        auto again = tovrin::folder::parse_folders(tovrin::folder::render_folders(*reg));
        if (!again || again->size() != reg->size())
            __builtin_trap();
    }
    return 0;
}
