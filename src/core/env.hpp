#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

bool valid_utf8(std::string_view text);
// Replaces invalid UTF-8 sequences with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

// Development mode: TOVRIN_DEV exactly "1", read afresh at every call.
bool dev_mode();

} // namespace tovrin
