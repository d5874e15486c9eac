#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::commands {

// Constant-time for equal lengths: every byte is examined whatever differs.
bool key_matches(std::string_view presented, std::string_view launch_key);

// A header counts only when every byte is visible ASCII, a space or a tab.
bool valid_header_text(std::string_view value);
std::optional<std::string> header_value(const std::map<std::string, std::string>& headers,
                                        const std::string& name);

} // namespace tovrin::commands
