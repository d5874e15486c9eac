#pragma once
// Confinement that cannot be raced: every component is opened relative to the
// descriptor of its parent, never following a link, and the file work is then
// done on those descriptors.
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tovrin::folder {

struct Confined {
    int root = -1;                        // borrowed from the caller
    std::vector<platform::UniqueFd> dirs; // dirs[i] is the directory parts[i]
    std::vector<std::string> parts;

    // Level 0 is the root, level k the directory parts[k-1].
    int dir_at(size_t level) const { return level == 0 ? root : dirs[level - 1].get(); }
    int parent() const { return dir_at(dirs.size()); }
    const std::string& name() const { return parts.back(); }
};

Result<platform::UniqueFd> open_dir(const std::filesystem::path& path);

// Walks `parts` below the open root directory. Errors: "symlink", "not a dir",
// or a system error text (directory creation).
Result<Confined> resolve_inside(int root, std::vector<std::string> parts, bool create);

} // namespace tovrin::folder
