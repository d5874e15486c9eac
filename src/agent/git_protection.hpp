#pragma once
// Finding the repositories in a folder whose configuration and hooks the runner may not
// change: the folder's own and those nested in it, within a bound.
#include "agent/confinement.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tovrin::agent {

struct GitSearchBound {
    size_t max_depth = 8;       // folders below the root
    size_t max_folders = 10000; // folders listed: about 75 ms with a warm cache
    size_t max_repositories = 128;
};

// What the user's own git configuration (system, XDG, ~/.gitconfig and what they include)
// makes every repository read: the files it includes and its hooks folder, as written.
struct UserGitConfig {
    std::filesystem::path home;
    std::vector<std::filesystem::path> included;
    std::optional<std::string> hooks_path; // relative to each worktree when relative
};
UserGitConfig read_user_git_config();

// Beside each repository's config, hooks and pointers: the hooks folder a link or
// core.hooksPath names, the files its and the user's configuration include, and a
// separate git folder a `.git` file names, wherever these lie in the folder.
GitProtection find_git_protection(const std::filesystem::path& root,
                                  const GitSearchBound& bound = {});
GitProtection find_git_protection(const std::filesystem::path& root, const UserGitConfig& user,
                                  const GitSearchBound& bound = {});

} // namespace tovrin::agent
