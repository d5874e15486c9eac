#pragma once
// After a runner: every repository in its folder that the launch could not protect is made
// inert for the user's own git. Hooks go to hooks.tovrin-quarantine, the keys that run
// programs to <file>.tovrin-quarantine beside their file, a planted commondir aside.
#include "agent/confinement.hpp"
#include "agent/git_protection.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::agent {

// What the launch made read-only, trusted at the level with a mount view; at the Landlock
// level, what the user had before the runner started, trusted while it is unchanged.
struct SweepPlan {
    std::filesystem::path root;
    std::vector<std::filesystem::path> kept_files; // bound read-only at launch
    std::vector<std::filesystem::path> kept_git_dirs;
    std::vector<std::pair<std::filesystem::path, std::string>> kept_links; // and their targets
    std::map<std::filesystem::path, std::string> user_own; // path: digest (git_snapshot.hpp)
    bool operator==(const SweepPlan&) const = default;
};
SweepPlan sweep_plan(const std::filesystem::path& root, ConfinementLevel level,
                     const GitProtection& git);

// The marker's text, and back: a runner's plan kept on disk until its sweep has run.
std::string marker_text(const SweepPlan& plan);
std::optional<SweepPlan> parse_marker(std::string_view text);

// Walks the whole folder, never following a link, every change relative to a descriptor.
// `agent_places`: outside the folder, where an agent writes (a `.git` pointing there is
// moved aside). One text per change, for the log and the panel.
std::vector<std::string> sweep_git(const SweepPlan& plan, const UserGitConfig& user,
                                   const std::filesystem::path& agent_places);

} // namespace tovrin::agent
