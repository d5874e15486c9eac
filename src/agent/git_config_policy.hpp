#pragma once
// Which of a git configuration's keys make the user's git run a program, and the small
// texts the sweep reads and writes. No disk here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::agent {

// One entry as `git config --list --null` gives it: the section and the name lower case,
// a subsection as written.
struct ConfigEntry {
    std::string key, value;
    bool operator==(const ConfigEntry&) const = default;
};

// `key` as git lists it.
bool runs_program(std::string_view key);
// include.path and includeIf.<condition>.path: a file the configuration reads.
bool names_included_file(std::string_view key);

// The output of `git config --list --null`; an entry with no value (a bare boolean) has "".
std::vector<ConfigEntry> parse_config_list(std::string_view listed);

// Whether a configuration's text can name an included file or a hooks folder: key and section names
// carry no escapes, so a text without these words cannot, and no git need run for it.
bool may_reference_files(std::string_view text);

// Whether a configuration's text can hold a key that runs a program: false spares a git.
bool may_run_programs(std::string_view text);

// A configuration text holding `entries`, for the user to read or include again.
std::string quarantine_text(const std::vector<ConfigEntry>& entries, std::string_view from);

// The folder a `.git` file points to ("gitdir: PATH"), as written.
std::optional<std::string> gitdir_pointer(std::string_view text);

// A path from a configuration value: `~/` is the home, a relative one is taken from `base`.
std::filesystem::path config_path(std::string_view value, const std::filesystem::path& base,
                                  const std::filesystem::path& home);

// Whether `path` (lexically normal) lies in `root` or is it.
bool lies_in(const std::filesystem::path& path, const std::filesystem::path& root);

// A hook git would run: anything in the hooks folder but the samples it ships.
bool active_hook(std::string_view name);

} // namespace tovrin::agent
