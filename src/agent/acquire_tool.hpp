#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tovrin {

// The tool folder, unpacked and marked ready; nullopt on any failure, silently.
std::optional<std::filesystem::path> acquire_tool(const std::string& name);

// Extracts a tar.gz held in memory into `dir`. Refuses absolute paths, "..",
// links and device entries.
bool extract_tar_gz(std::string_view bytes, const std::filesystem::path& dir);

} // namespace tovrin
