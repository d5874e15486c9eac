#pragma once
// Where downloads come from and go to, and the one HTTP GET they use.
#include "core/result.hpp"

#include <filesystem>
#include <string>

namespace tovrin {

// The development origin when TOVRIN_DEV is "1", else the service origin; no trailing slash.
std::string download_base();
// `bin` in the data directory, created on demand.
Result<std::filesystem::path> download_directory();

// The whole body, or: "сеть: <description>"; "<url>: HTTP <status> <reason>";
// or the description alone when the body could not be read to its end.
// A non-empty `progress_label` reports the transfer to the progress sink under that label.
Result<std::string> fetch_bytes(const std::string& url, const std::string& progress_label = {});

std::string sha256_hex(std::string_view bytes);

// A manifest `file` must be a plain name, so nothing lands outside the download directory.
bool plain_file_name(const std::string& name);

} // namespace tovrin
