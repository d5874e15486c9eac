#pragma once
// What a confined runner sees: the folders refused to it, its environment, its mount view
// and Landlock rules, and the words the log and the panel use for how it is confined.
#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::agent {

enum class ConfinementLevel {
    full, // bubblewrap's mount view, pid and network namespaces, Landlock scopes or seccomp
    full_shared_network, // as full, on the user's network (no stack, or asked for)
    landlock,            // Landlock file rules and seccomp, a supervisor for the lifetime
    unconfined,          // TOVRIN_AGENT_UNCONFINED=1 where nothing confines
};

// The folder panel's note for a working runner.
std::string_view runner_note(ConfinementLevel level);

// "/", the home folder and its ancestors, and what lies in the home's hidden folders are
// refused, and the runners' homes and what holds them (`agents`, wherever the cache is). All
// paths canonical.
Result<void> check_agent_folder(const std::filesystem::path& root,
                                const std::optional<std::filesystem::path>& home,
                                const std::optional<std::filesystem::path>& agents = {});

// A variable of the user's that a downloaded agent has no business with.
bool secret_variable(std::string_view name);

struct AgentPlaces {
    std::string home, tmp;
    std::optional<std::string> runtime_dir; // nullopt: XDG_RUNTIME_DIR leaves
};
// Less the desktop's addresses and the secrets; with `places`, HOME and TMPDIR there and
// the user's XDG folders gone.
std::vector<std::string> agent_environment(std::vector<std::string> env,
                                           const std::optional<AgentPlaces>& places);

// The agent home's .gitconfig: the user's identity and nothing else.
std::string identity_gitconfig(std::string_view name, std::string_view email);

// Paths in the folder bound as they are at launch.
struct GitProtection {
    std::vector<std::filesystem::path> pinned;    // bound on themselves: not movable
    std::vector<std::filesystem::path> read_only; // configs, hooks, pointer files
    std::vector<std::filesystem::path> git_dirs;  // watched for a planted commondir
    // A hooks link and what it named at launch: its target is bound, the link trusted as is.
    std::vector<std::pair<std::filesystem::path, std::string>> links;
    bool truncated = false; // the search hit its bound
    // Where nothing is bound read-only (Landlock alone): a digest of each of the user's
    // configuration files and hooks folders as they stood before the runner started.
    std::map<std::filesystem::path, std::string> user_own;
};

// A top-level system folder as it stands: a link (usr-merge) or a directory.
struct SystemEntry {
    std::string path;
    std::optional<std::string> link_target;
};

// A place an agent can write, bound by the descriptor the app opened and checked: a path
// there can be swapped between a check and the mount, an open folder cannot.
struct OpenedBind {
    std::string path; // where it shows in the view, as it was opened
    int fd = -1;
    bool writable = false;
};

struct MountView {
    std::vector<SystemEntry> usr_entries;  // /bin, /lib64... that exist
    std::optional<std::string> resolv_dir; // resolv.conf's folder when outside /etc
    unsigned uid = 0;
    std::string root;
    OpenedBind root_bind, home_bind;
    std::vector<std::string> read_only; // the runner, the download folder, tool bundles
    GitProtection git;
    std::uint64_t tmp_bytes = 0;       // the size of its /tmp; 0: the tmpfs default
    std::vector<OpenedBind> git_binds; // git's pinned and read-only paths, opened
};

// bwrap's options up to and including "--": the program and its arguments follow.
std::vector<std::string> bwrap_arguments(const MountView& view);
// The same view as Landlock file rules, for where bwrap cannot run.
struct FileRules {
    std::vector<std::filesystem::path> read_exec, devices;
    std::vector<int> read_write; // the folder, the home and the temp folder, opened
};
FileRules landlock_file_rules(const MountView& view, int private_tmp);

} // namespace tovrin::agent
