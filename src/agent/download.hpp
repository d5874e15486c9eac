#pragma once
// Where downloads come from and go to; the GET itself is platform/fetch.hpp.
#include "core/result.hpp"

#include <filesystem>
#include <string>

namespace tovrin::agent {

// The development origin when TOVRIN_DEV is "1", else the service origin; no trailing slash.
std::string download_base();
// `bin` in the data directory, created on demand.
Result<std::filesystem::path> download_directory();

std::string sha256_hex(std::string_view bytes);

// A manifest `file` must be a plain name, so nothing lands outside the download directory.
bool plain_file_name(const std::string& name);

} // namespace tovrin::agent
