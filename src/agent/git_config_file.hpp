#pragma once
// Reading and changing a git configuration file through git itself, never through the
// user's own settings.
#include "agent/git_config_policy.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::agent {

// The entries of a configuration's text, its includes not followed.
Result<std::vector<ConfigEntry>> list_config(std::string_view text);

// What a configuration makes the user's git read or run besides itself.
struct ConfigReferences {
    std::vector<std::filesystem::path> included; // every include.path and includeIf.*.path
    std::optional<std::filesystem::path> hooks_path;
};
// `base`: where the file lies (relative includes); `top`: the worktree (a relative
// hooksPath). Empty when the text can name nothing.
ConfigReferences config_references(std::string_view text, const std::filesystem::path& base,
                                   const std::filesystem::path& top,
                                   const std::filesystem::path& home);

// The text with every value of `keys` removed, the rest as written.
Result<std::string> without_keys(std::string_view text, const std::vector<std::string>& keys);

} // namespace tovrin::agent
