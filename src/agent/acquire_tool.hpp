#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tovrin::agent {

// The tool folder, unpacked and marked ready; nullopt on any failure, silently.
std::optional<std::filesystem::path> acquire_tool(const std::string& name);

} // namespace tovrin::agent
