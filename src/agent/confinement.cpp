/*
 * Decides how an agent is confined without applying any of it: paths, variables and a MountView go
 * in; verdicts, texts, bwrap arguments and Landlock rules come out. Nothing here touches the disk
 * or keeps state, so path checks compare names only. The bwrap arguments and the Landlock rules
 * are two renderings of the same view, and a change to what an agent may reach usually belongs in
 * both.
 */
#include "agent/confinement.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

// Ways to the user's session, such as its bus, display and key agents; dropped whether or not the
// agent has places of its own.
constexpr std::array desktop_variables = {
    "DBUS_SESSION_BUS_ADDRESS",
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XAUTHORITY",
    "SSH_AUTH_SOCK",
    "SSH_AGENT_PID",
    "GPG_AGENT_INFO",
    "SESSION_MANAGER",
    "AT_SPI_BUS_ADDRESS",
    "GNOME_KEYRING_CONTROL",
    "PULSE_SERVER",
    "DESKTOP_STARTUP_ID",
};
// Dropped only when the agent has its own home: they would lead programs past it to the user's
// folders.
constexpr std::array user_folders = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                     "XDG_STATE_HOME"};
constexpr std::array secret_words = {"KEY", "SECRET", "TOKEN", "PASSWORD", "PASSWD", "CREDENTIAL"};
constexpr std::array system_read_only = {"/etc", "/opt", "/sys"};

// An entry without '=' is a name as a whole, since substr takes npos as the rest.
std::string_view name_of(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// Compares whole components, so /home/ann2 is not within /home/ann, while a folder is within
// itself. Links and ".." are not resolved.
bool within(const fs::path& path, const fs::path& dir) {
    auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
    return d == dir.end();
}

size_t depth(const std::string& path) {
    return static_cast<size_t>(std::ranges::count(path, '/'));
}

} // namespace

std::string_view runner_note(ConfinementLevel level) {
    switch (level) {
    case ConfinementLevel::full:
        return "агент работает";
    case ConfinementLevel::full_shared_network:
        return "агент работает без отдельной сети";
    case ConfinementLevel::landlock:
        return "агент работает без bubblewrap";
    case ConfinementLevel::unconfined:
        break;
    }
    return "агент работает без изоляции";
}

// With home /home/ann, the folders /, /home and /home/ann are refused, and so is
// /home/ann/.config/x. The agents folder is refused both ways round: as a parent or as a child of
// the root.
Result<void> check_agent_folder(const fs::path& root, const std::optional<fs::path>& home,
                                const std::optional<fs::path>& agents) {
    constexpr const char* refused =
        "не удалось запустить tovrin: агенту нужна папка проекта, а не домашняя или "
        "системная папка";
    if (root == root.root_path() || (agents && (within(*agents, root) || within(root, *agents))))
        return fail(refused);
    if (!home)
        return {};
    if (within(*home, root))
        return fail(refused);
    if (within(root, *home)) {
        // Only the first component below home counts: .ssh/keys is refused, src/.hidden is not.
        auto inside = root.lexically_relative(*home);
        if (!inside.empty() && inside.begin()->string().starts_with('.'))
            return fail(refused);
    }
    return {};
}

// Looks for the words anywhere in the name and in any case, so "my_api_key" matches, and so does
// "KEYMAP".
bool secret_variable(std::string_view name) {
    std::string upper(name);
    std::ranges::transform(upper, upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::ranges::any_of(
        secret_words, [&upper](std::string_view w) { return upper.find(w) != std::string::npos; });
}

std::vector<std::string> agent_environment(std::vector<std::string> env,
                                           const std::optional<AgentPlaces>& places) {
    // The old values go before the new ones are added, so HOME and TMPDIR appear once each.
    // XDG_RUNTIME_DIR stays out when the places name none.
    std::erase_if(env, [&places](const std::string& e) {
        const auto name = name_of(e);
        if (secret_variable(name) ||
            std::ranges::find(desktop_variables, name) != desktop_variables.end())
            return true;
        return places && (std::ranges::find(user_folders, name) != user_folders.end() ||
                          name == "HOME" || name == "TMPDIR" || name == "XDG_RUNTIME_DIR");
    });
    if (places) {
        env.push_back("HOME=" + places->home);
        env.push_back("TMPDIR=" + places->tmp);
        if (places->runtime_dir)
            env.push_back("XDG_RUNTIME_DIR=" + *places->runtime_dir);
    }
    return env;
}

// An empty name or email gets no line; with both empty just the section header remains. The value
// a\b is written as "a\\b", quotes included.
std::string identity_gitconfig(std::string_view name, std::string_view email) {
    // A value in double quotes, with the two characters git escapes; a line break would
    // end the value, so it goes.
    auto quoted = [](std::string_view v) {
        std::string out = "\"";
        for (char c : v) {
            if (c == '\n' || c == '\r' || c == '\0')
                continue;
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    };
    std::string text = "[user]\n";
    if (!name.empty())
        text += "\tname = " + quoted(name) + "\n";
    if (!email.empty())
        text += "\temail = " + quoted(email) + "\n";
    return text;
}

// bwrap carries out its operations in order and a later mount covers an earlier one, so the order
// here is part of the result.
std::vector<std::string> bwrap_arguments(const MountView& view) {
    // Capabilities go too: bwrap started by root keeps them otherwise.
    std::vector<std::string> a = {"--die-with-parent",
                                  "--new-session",
                                  "--unshare-pid",
                                  "--unshare-ipc",
                                  "--unshare-uts",
                                  "--unshare-cgroup-try",
                                  "--cap-drop",
                                  "ALL",
                                  "--ro-bind",
                                  "/usr",
                                  "/usr"};
    for (const auto& e : view.usr_entries) {
        // Where /bin is a link into /usr, it is made again as a link instead of being bound as a
        // second tree.
        if (e.link_target)
            a.insert(a.end(), {"--symlink", *e.link_target, e.path});
        else
            a.insert(a.end(), {"--ro-bind", e.path, e.path});
    }
    for (const char* d : system_read_only)
        a.insert(a.end(), {"--ro-bind-try", d, d});
    a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev"});
    // --size applies to the tmpfs that follows, so nothing may come between them. Zero leaves
    // bwrap's default size.
    if (view.tmp_bytes != 0)
        a.insert(a.end(), {"--size", std::to_string(view.tmp_bytes)});
    a.insert(a.end(), {"--tmpfs", "/tmp"});
    if (view.resolv_dir)
        a.insert(a.end(), {"--ro-bind-try", *view.resolv_dir, *view.resolv_dir});
    a.insert(a.end(), {"--perms", "0700", "--dir", "/run/user/" + std::to_string(view.uid)});

    // Outer folders before what lies inside them; at one depth, writable before read-only.
    struct Bind {
        std::string path;
        const char* how;
        std::string source;
    };
    auto by_fd = [](const OpenedBind& b) {
        // The bind names a descriptor number, so that descriptor must still be open under this
        // number when bwrap starts.
        return Bind{b.path, b.writable ? "--bind-fd" : "--ro-bind-fd", std::to_string(b.fd)};
    };
    std::vector<Bind> binds = {by_fd(view.home_bind), by_fd(view.root_bind)};
    for (const auto& p : view.read_only)
        binds.push_back({p, "--ro-bind-try", p});
    for (const auto& b : view.git_binds)
        binds.push_back(by_fd(b));
    // /p comes before /p/.git, as mounting /p later would hide the inner bind. Ties keep the order
    // of adding: home, root, read-only paths, git binds.
    std::ranges::stable_sort(
        binds, [](const Bind& x, const Bind& y) { return depth(x.path) < depth(y.path); });
    for (const auto& b : binds)
        a.insert(a.end(), {b.how, b.source, b.path});
    // "--" ends bwrap's options; the command to run goes after it.
    a.insert(a.end(), {"--chdir", view.root, "--"});
    return a;
}

// Landlock builds no view of its own, so the real paths are listed and what no rule grants is
// denied. The caller's private temp folder takes the place of bwrap's fresh /tmp.
FileRules landlock_file_rules(const MountView& view, int private_tmp) {
    FileRules r;
    r.read_exec = {"/usr", "/proc"};
    for (const auto& e : view.usr_entries)
        r.read_exec.emplace_back(e.path);
    for (const char* d : system_read_only)
        r.read_exec.emplace_back(d);
    if (view.resolv_dir)
        r.read_exec.emplace_back(*view.resolv_dir);
    for (const auto& p : view.read_only)
        r.read_exec.emplace_back(p);
    r.devices = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"};
    // Writable folders go in as borrowed descriptors, which must stay open until the rules are
    // applied.
    r.read_write = {view.root_bind.fd, view.home_bind.fd, private_tmp};
    return r;
}

} // namespace tovrin::agent
