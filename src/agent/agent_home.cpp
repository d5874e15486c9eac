/*
 * Gives each runner key a home and a temp folder under the cache's agents folder, and puts a
 * .gitconfig with the user's name and email in the home. A key is checked before it becomes part
 * of a path, and the folders below are then reached from the descriptor of the agents folder. The
 * identity comes from running git and is kept in a cache under a mutex, so preparing a home runs
 * git again only after a git file changed. Removal takes the same route through the agents
 * descriptor.
 */
#include "agent/agent_home.hpp"

#include "agent/confinement.hpp"
#include "core/env.hpp"
#include "core/log.hpp"
#include "platform/dirs.hpp"
#include "platform/no_follow.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

struct Identity {
    std::string name, email;
};

// `git config --global` as the user runs it: includes and the XDG file count.
Identity read_git_identity() {
    Identity id;
    auto git = platform::find_on_path("git");
    if (!git)
        return id;
    platform::SpawnOptions opts;
    opts.argv = {git->string(), "config", "--global", "--get-regexp", "^user\\.(name|email)$"};
    opts.pipe_stdout = true;
    auto child = platform::spawn(opts);
    if (!child)
        return id;
    std::string out;
    char buf[1024];
    for (ssize_t n; (n = ::read(child->stdout_fd.get(), buf, sizeof buf)) != 0;) {
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    // Waited for only after the output is read to its end: a child writing into a full pipe would
    // not exit.
    platform::wait_exit(child->pid);
    // Each line is the key, one space and the value, so "user.name Ann Lee" yields "Ann Lee" from
    // offset 10. When a key comes more than once the last line wins, as in git itself.
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        std::string_view line(out.data() + at, (end == std::string::npos ? out.size() : end) - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.starts_with("user.name "))
            id.name = line.substr(10);
        else if (line.starts_with("user.email "))
            id.email = line.substr(11);
    }
    return id;
}

// What a change of the user's git files changes: a stat of each, absent ones included.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    // No file has size -1, so an absent file differs from an empty one.
    off_t size = -1;
    long mtime_s = 0, mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

std::vector<Stamp> stamps_now() {
    std::vector<Stamp> out;
    auto home = platform::home_dir();
    if (!home)
        return out;
    for (const auto& p : user_git_configs(*home, env_text("XDG_CONFIG_HOME"))) {
        struct stat st {};
        Stamp s;
        if (::stat(p.c_str(), &st) == 0)
            s = {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        out.push_back(s);
    }
    return out;
}

// The identity, read again only when the user's git files changed since.
Identity git_identity() {
    static std::mutex lock;
    // Empty until the first read, which makes it unequal to any list of stamps, even the empty one
    // got without a home folder.
    static std::optional<std::vector<Stamp>> read_at;
    static Identity cached;
    // Held while git runs, so callers arriving together wait for one read instead of each starting
    // git.
    std::lock_guard g(lock);
    // Taken before git runs: a file changed during the read gets another stamp next time and is
    // read again. Stamps taken afterwards would hide that change.
    auto now = stamps_now();
    if (read_at != now) {
        cached = read_git_identity();
        read_at = std::move(now);
    }
    return cached;
}

Result<platform::UniqueFd> open_agents_dir() {
    auto cache = platform::cache_dir();
    if (!cache)
        return fail("no cache folder");
    std::error_code ec;
    fs::create_directories(*cache / "agents", ec);
    if (ec)
        return fail((*cache / "agents").string() + ": " + sys_error_text(ec.value()));
    platform::UniqueFd fd(::open((*cache / "agents").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return fail((*cache / "agents").string() + ": " + sys_error_text(errno));
    return fd;
}

Result<void> checked_key(const std::string& key) {
    if (!valid_agent_key(key))
        return fail("no agent home for \"" + key + "\"");
    return {};
}

} // namespace

// Neither '.' nor '/' passes, so a key cannot be ".." or reach into another folder. 64 characters
// pass, 65 do not.
bool valid_agent_key(std::string_view key) {
    return !key.empty() && key.size() <= 64 && std::ranges::all_of(key, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

fs::path agent_dir_in(const fs::path& cache, const std::string& key) {
    return cache / "agents" / key;
}

Result<fs::path> agent_dir(const std::string& key) {
    TRY(checked_key(key));
    auto cache = platform::cache_dir();
    if (!cache)
        return fail("no cache folder");
    return agent_dir_in(*cache, key);
}

// Each step needs the one before: agents, then KEY, then home and tmp inside it. Only the last two
// descriptors leave with the result; the outer ones close on return.
Result<AgentHome> prepare_agent_home(const std::string& key) {
    const fs::path dir = TRY(agent_dir(key));
    auto agents = TRY(open_agents_dir());
    auto own = TRY(platform::private_dir_at(agents.get(), key));
    AgentHome places{dir / "home", dir / "tmp", TRY(platform::private_dir_at(own.get(), "home")),
                     TRY(platform::private_dir_at(own.get(), "tmp"))};
    const Identity id = git_identity();
    const std::string text = identity_gitconfig(id.name, id.email);
    // The agent may have changed it: written whenever it differs, not at every start.
    if (auto now = platform::read_file_at(places.home_fd.get(), ".gitconfig"); now && *now == text)
        return places;
    TRY(platform::replace_file_at(places.home_fd.get(), ".gitconfig", text));
    return places;
}

// A folder that is already absent counts as removed, so a repeated call succeeds.
Result<void> remove_agent_home(const std::string& key) {
    TRY(checked_key(key));
    auto agents = TRY(open_agents_dir());
    // O_NOFOLLOW makes a link in the key's place an error; otherwise the removal would go on in
    // the folder it points to.
    platform::UniqueFd own(
        ::openat(agents.get(), key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!own)
        return errno == ENOENT ? Result<void>{} : fail(key + ": " + sys_error_text(errno));
    TRY(platform::remove_tree_at(own.get(), "home"));
    TRY(platform::remove_tree_at(own.get(), "tmp"));
    // The app's markers for the folder, if any, keep the rest.
    ::unlinkat(agents.get(), key.c_str(), AT_REMOVEDIR);
    return {};
}

void remove_shared_agent_home() {
    auto cache = platform::cache_dir();
    if (!cache)
        return;
    platform::UniqueFd dir(::open(cache->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    // Best effort: a failure is logged and the other name is still tried.
    for (const char* name : {"agent-home", "agent-tmp"})
        if (auto gone = platform::remove_tree_at(dir.get(), name); !gone)
            log::warning("the shared agent home stays: " + gone.error());
}

std::vector<fs::path> user_git_configs(const fs::path& home,
                                       const std::optional<std::string>& xdg_config) {
    // An empty XDG_CONFIG_HOME counts as unset: for /home/ann the second file is then
    // /home/ann/.config/git/config.
    const fs::path config =
        xdg_config && !xdg_config->empty() ? fs::path(*xdg_config) : home / ".config";
    return {home / ".gitconfig", config / "git" / "config"};
}

void warm_git_identity() {
    (void)git_identity();
}

} // namespace tovrin::agent
