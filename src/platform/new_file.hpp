#pragma once
// Creating and renaming files without ever replacing one that exists.
#include "core/result.hpp"

#include <filesystem>

namespace tovrin::platform {

// Creates an empty file; false when the name is taken already.
Result<bool> create_new_file(const std::filesystem::path& p, int mode = 0644);
// Renames `from` to `to`; false, and nothing moved, when `to` exists already.
Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace tovrin::platform
