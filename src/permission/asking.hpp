#pragma once
// Who may ask: only the top document of a page that may call commands, under its origin.
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::permission {

// The origin answers are kept under ("http://localhost:3100", "https://tovrin.ru") when
// the top document at `page_url` may ask; nullopt for any other page.
std::optional<std::string> asking_origin(std::string_view page_url);

} // namespace tovrin::permission
