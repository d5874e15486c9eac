#pragma once
#include <filesystem>
#include <string_view>

namespace tovrin::agent {

// Extracts a tar.gz (or plain tar) held in memory into `dir`. Refuses absolute paths,
// "..", links and device entries.
bool extract_tar_gz(std::string_view bytes, const std::filesystem::path& dir);

} // namespace tovrin::agent
