/*
 * Compares the presented key with the launch key and filters header values before use.
 */
#include "commands/key_check.hpp"

#include <sodium.h>

namespace tovrin::commands {

bool key_matches(std::string_view presented, std::string_view launch_key) {
    // Lengths are compared first because sodium_memcmp reads the same number of bytes from both
    // sides.
    return presented.size() == launch_key.size() &&
           sodium_memcmp(presented.data(), launch_key.data(), presented.size()) == 0;
}

bool valid_header_text(std::string_view value) {
    for (unsigned char c : value)
        if (!((c >= 0x21 && c <= 0x7E) || c == ' ' || c == '\t'))
            return false;
    return true;
}

std::optional<std::string> header_value(const std::map<std::string, std::string>& headers,
                                        const std::string& name) {
    // The name is matched exactly, so callers pass it in lower case, as Headers stores it.
    auto it = headers.find(name);
    if (it == headers.end() || !valid_header_text(it->second))
        return std::nullopt;
    return it->second;
}

} // namespace tovrin::commands
