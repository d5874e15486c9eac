#pragma once
// Finding the repositories in a folder whose configuration and hooks the runner may not
// change: the folder's own and those nested in it, within a bound.
#include "agent/confinement.hpp"

#include <cstddef>
#include <filesystem>

namespace tovrin {

struct GitSearchBound {
    size_t max_depth = 8;       // folders below the root
    size_t max_folders = 10000; // folders listed: about 75 ms with a warm cache
    size_t max_repositories = 128;
};

GitProtection find_git_protection(const std::filesystem::path& root,
                                  const GitSearchBound& bound = {});

// After the runner: a `commondir` that appeared in a watched git folder points the user's git
// at another repository's config. It is renamed aside; the names moved are returned.
std::vector<std::filesystem::path> move_planted_commondir(const GitProtection& git);

} // namespace tovrin
