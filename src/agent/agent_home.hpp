#pragma once
// Each runner's own home and temp folder, never the user's nor another runner's: a .gitconfig
// with the user's name and email in it, the rest the agent's.
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::agent {

// A folder's id, or "clips": letters, digits, '-' and '_' only, so that it names one folder.
bool valid_agent_key(std::string_view key);
// CACHE/agents/KEY: the runner's home, temp folder and the app's markers for it.
std::filesystem::path agent_dir_in(const std::filesystem::path& cache, const std::string& key);
Result<std::filesystem::path> agent_dir(const std::string& key);

struct AgentHome {
    std::filesystem::path home, tmp;
    platform::UniqueFd home_fd, tmp_fd; // bound and ruled by these, not by the paths
};

// agents/KEY/home and tmp, made 0700; the .gitconfig written afresh, through the home's
// descriptor, whenever it differs from the user's identity.
Result<AgentHome> prepare_agent_home(const std::string& key);
// The home and temp folder of a forgotten folder, links inside removed as links.
Result<void> remove_agent_home(const std::string& key);
// The one home and temp folder that every runner shared before: nothing in them is kept.
void remove_shared_agent_home();

// The user's global git configuration files, as git finds them.
std::vector<std::filesystem::path> user_git_configs(const std::filesystem::path& home,
                                                    const std::optional<std::string>& xdg_config);
// Reads the user's git identity now, for the first start not to wait on git.
void warm_git_identity();

} // namespace tovrin::agent
