#pragma once
// The app's own settings, one key file in its config folder (`page.ini`): the page's zoom
// and the window's size, each in a group of its own, each saved without touching the other.
#include <functional>
#include <string>
#include <string_view>

namespace tovrin::browser {

// The file's text; empty when it is missing or unreadable.
std::string read_settings();
// Rewrites the file whole with `change` applied to its text; `what` names the setting in
// the warning when it cannot be written.
void change_settings(const std::function<std::string(std::string_view)>& change,
                     std::string_view what);

} // namespace tovrin::browser
