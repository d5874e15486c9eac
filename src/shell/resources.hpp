#pragma once
#include <string_view>

namespace tovrin::shell {

// Texts compiled into the binary.
extern const std::string_view bridge_template; // "__VER__", "__KEY__", "__AGENT__"
extern const std::string_view guard_template; // "__SERVICE_HOST__", "__DEV__"
extern const std::string_view local_index_html;

} // namespace tovrin::shell
