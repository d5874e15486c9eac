#pragma once
// What the user's git held before a runner that nothing binds read-only started: digests of
// the configuration files and hooks folders of the repositories the launch found, so that
// the sweep leaves alone what the runner did not change.
#include "agent/confinement.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tovrin::agent {

// Through `root_fd`, the folder `root`. Past a digest's bound a file or folder is left out,
// and the sweep treats it as one the agent made.
std::map<std::filesystem::path, std::string>
take_git_snapshot(int root_fd, const std::filesystem::path& root, const GitProtection& git);

// A regular file's; nothing for anything else.
std::optional<std::string> config_digest(int dir_fd, const std::string& name);
// A hooks folder's: what a link names, and the names, modes and contents of the hooks git
// would run from it.
std::optional<std::string> hooks_digest(int dir_fd, const std::string& name);

} // namespace tovrin::agent
