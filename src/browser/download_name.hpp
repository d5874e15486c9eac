#pragma once
// The name a page download is saved under in the Downloads folder.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::browser {

inline constexpr std::string_view fallback_download_name = "download";
inline constexpr std::string_view partial_suffix = ".part";

// The suggested name made safe as one file name: no folders, no control characters,
// no leading dots or blanks; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// "report.pdf", 2 -> "report (2).pdf"; 0 gives the name itself. The number goes before
// the extension, and before ".tar.gz"-like double extensions.
std::string numbered_name(std::string_view name, unsigned n);

// The first numbered form of `name` that `taken` refuses, trying at most `limit` forms.
std::optional<std::string> first_free_name(std::string_view name,
                                           const std::function<bool(const std::string&)>& taken,
                                           unsigned limit = 1000);

} // namespace tovrin::browser
