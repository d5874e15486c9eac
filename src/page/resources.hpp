#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tovrin::page {

// Texts compiled into the binary.
extern const std::string_view bridge_template; // "__VER__", "__KEY__", "__AGENT__"
extern const std::string_view guard_template;  // "__SERVICE_HOST__", "__DEV__"
extern const std::string_view local_index_html;
extern const std::string_view offline_template; // "__REASON__", "__START__" (HTML-escaped)

// A compiled-in text with each placeholder replaced wherever it stands.
std::string
fill_template(std::string_view text,
              std::initializer_list<std::pair<std::string_view, std::string_view>> values);

} // namespace tovrin::page
