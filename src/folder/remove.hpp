#pragma once
#include "core/result.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::folder {

inline constexpr std::array<std::string_view, 2> JUNK_NAMES = {".DS_Store", "Thumbs.db"};

// Deletes one file, then removes the directories it leaves holding only junk,
// never the root.
Result<void> remove_file(const std::filesystem::path& root, std::vector<std::string> parts);

} // namespace tovrin::folder
