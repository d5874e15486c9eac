#pragma once
// The text of folders.json: {"<id>":["<path>",<last_used>],...}
#include "core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovrin::folder {

struct FolderEntry {
    std::string path;
    uint64_t last_used = 0;
};

using FolderMap = std::unordered_map<std::string, FolderEntry>;

// Accepts exactly the registry shape; any deviation is an error (the caller starts empty).
Result<FolderMap> parse_folders(std::string_view text);
// Compact JSON with standard escaping, non-ASCII as UTF-8.
std::string render_folders(const FolderMap& folders);

} // namespace tovrin::folder
