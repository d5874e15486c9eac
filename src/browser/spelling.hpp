#pragma once
// Spell checking in the page's fields.
#include <functional>
#include <span>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace tovrin::browser {

// The dictionaries to check with: the user's languages (locale names as GLib lists
// them, "ru_RU.UTF-8", "ru", "C"...), then Russian and English, each only when
// `installed` has it, each once.
std::vector<std::string>
spelling_languages(std::span<const std::string> locale_names,
                   const std::function<bool(const std::string&)>& installed);

// Turns spell checking on for every page of `web`, with the installed hunspell
// dictionaries of the languages above, once a person first presses a key or a pointer
// button in a page or focuses a field there: the dictionaries cost tens of megabytes and a
// good part of the start, and load on a thread of their own so that the window stays live
// while they do.
void check_spelling_on_first_use(WebKitWebContext* web);

} // namespace tovrin::browser
