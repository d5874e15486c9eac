#include "agent/runner_confinement.hpp"

#include "agent/agent_home.hpp"
#include "agent/download.hpp"
#include "agent/git_protection.hpp"
#include "agent/git_snapshot.hpp"
#include "agent/runner_limits.hpp"
#include "commands/error_words.hpp"
#include "core/env.hpp"
#include "platform/confined_spawn.hpp"
#include "platform/no_follow.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

constexpr const char* bwrap = "/usr/bin/bwrap";

std::vector<SystemEntry> usr_entries() {
    std::vector<SystemEntry> out;
    for (const char* path : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat st {};
        if (::lstat(path, &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            auto target = fs::read_symlink(path, ec);
            if (!ec)
                out.push_back({path, target.string()});
        } else if (S_ISDIR(st.st_mode)) {
            out.push_back({path, std::nullopt});
        }
    }
    return out;
}

std::optional<std::string> resolv_dir() {
    char real[PATH_MAX];
    if (!::realpath("/etc/resolv.conf", real))
        return std::nullopt;
    fs::path dir = fs::path(real).parent_path();
    if (dir == "/etc" || dir.string().starts_with("/etc/") || dir.string().starts_with("/usr/"))
        return std::nullopt;
    return dir.string();
}

struct Protections {
    platform::LandlockRuleset ruleset;
    std::optional<platform::SeccompFilter> seccomp;
    rlim_t task_limit = 0;
};

// Landlock's scopes when the kernel has them, else seccomp's refusal of unix sockets: the
// network namespace is shared, and with it the desktop's abstract sockets. The seccomp filter
// always: the keyrings and io_uring are refused at every level.
Result<Protections> protections(int abi, bool files, const FileRules* rules) {
    Protections p;
    platform::LandlockRules want;
    want.abi = abi;
    want.scopes = true;
    want.files = files;
    if (rules) {
        want.read_exec = rules->read_exec;
        want.read_write = rules->read_write;
        want.devices = rules->devices;
    }
    if (abi >= 6 || files) {
        p.ruleset = TRY(platform::landlock_ruleset(want));
    }
    // Landlock does not govern connecting to a path socket: without a mount view every
    // unix socket is refused.
    p.seccomp = TRY(platform::seccomp_filter({.unix_sockets = abi < 6 || files}));
    // Counted apart from the user's other processes only where bwrap makes a user namespace.
    if (!files)
        p.task_limit = runner_task_limit;
    return p;
}

// Whether bwrap can make its namespaces here, tried once with the real start's kinds of
// mounts and protections. Its own message when not: the runner's stderr is /dev/null.
std::optional<std::string> bwrap_refusal(int abi) {
    std::vector<std::string> argv = {
        bwrap, "--die-with-parent", "--unshare-pid", "--ro-bind", "/usr", "/usr"};
    for (const auto& e : usr_entries()) {
        if (e.link_target)
            argv.insert(argv.end(), {"--symlink", *e.link_target, e.path});
        else
            argv.insert(argv.end(), {"--ro-bind", e.path, e.path});
    }
    argv.insert(argv.end(), {"--proc", "/proc", "--dev", "/dev", "--", "/usr/bin/true"});
    if (::access(bwrap, X_OK) != 0)
        return std::string(bwrap) + ": " + sys_error_text(errno);
    auto p = protections(abi, false, nullptr);
    if (!p)
        return p.error();
    platform::ConfinedSpawnOptions opts{
        .argv = argv, .env = {"PATH=/usr/bin:/bin"}, .cwd = "/", .pass_fds = {}};
    opts.landlock = p->ruleset.fd ? &p->ruleset : nullptr;
    opts.seccomp = p->seccomp ? &*p->seccomp : nullptr;
    opts.task_limit = p->task_limit;
    auto run = platform::run_confined(opts);
    if (!run)
        return run.error();
    if (run->code == 0)
        return std::nullopt;
    std::string text = run->output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "bwrap ended with " + std::to_string(run->code) : text;
}

// What no start depends on the folder for, found once per run.
struct Machine {
    int abi = 0;
    std::string landlock_why;
    std::optional<std::string> bwrap_refusal;
};

const Machine& machine() {
    static std::once_flag once;
    static Machine m;
    std::call_once(once, [] {
        m.abi = platform::landlock_abi(&m.landlock_why);
        m.bwrap_refusal = bwrap_refusal(m.abi);
        remove_shared_agent_home();
        warm_git_identity();
    });
    return m;
}

// The folder as the registry names it, opened with no link on the way: "missing" when it is
// a link now, or another folder.
Result<platform::UniqueFd> open_folder(const std::string& root) {
    auto fd = platform::open_no_links(root);
    if (!fd || !platform::is_folder_named(fd->get(), root))
        return fail(error_words::missing);
    return fd;
}

MountView mount_view(const RunnerStart& s, const AgentHome& home, int root_fd) {
    MountView v;
    v.usr_entries = usr_entries();
    v.resolv_dir = resolv_dir();
    v.uid = ::getuid();
    v.root = s.root;
    v.root_bind = {s.root, root_fd, true};
    v.home_bind = {home.home.string(), home.home_fd.get(), true};
    v.tmp_bytes = runner_tmp_bytes();
    v.read_only = {s.exe};
    if (auto dir = download_directory())
        v.read_only.push_back(dir->string());
    v.read_only.insert(v.read_only.end(), s.read_only.begin(), s.read_only.end());
    return v;
}

// The git files to keep as they are, each opened with no link on the way; one that is a
// link now is left out and said, since binding it would show what it points at.
struct OpenedGit {
    std::vector<platform::UniqueFd> fds;
    std::vector<std::string> skipped;
};
OpenedGit open_git_binds(MountView& view) {
    OpenedGit out;
    auto add = [&](const fs::path& p, bool writable) {
        auto fd = platform::open_no_links(p);
        if (!fd) {
            out.skipped.push_back(fd.error());
            return;
        }
        view.git_binds.push_back({p.string(), fd->get(), writable});
        out.fds.push_back(std::move(*fd));
    };
    for (const auto& p : view.git.pinned)
        add(p, true);
    for (const auto& p : view.git.read_only)
        add(p, false);
    return out;
}

std::vector<std::string> opened_at_landlock(int abi) {
    std::vector<std::string> open = {
        "no mount view: the folder's .git config and hooks stay writable", "no pid namespace",
        "pseudo-terminals, /dev/shm and unix sockets refused",
        "no task limit of its own and /tmp on disk",
        "no network namespace: the host's loopback services reachable"};
    if (abi < 6)
        open.emplace_back("signals to the user's other processes (Landlock ABI " +
                          std::to_string(abi) + " has no scopes)");
    if (abi < 3)
        open.emplace_back("truncate(2) of the user's files (Landlock ABI " + std::to_string(abi) +
                          ")");
    return open;
}

// Why this start stays on the user's network, or nullopt for a network of its own.
std::optional<std::string> shared_network_reason() {
    if (env_text("TOVRIN_AGENT_SHARED_NET") == "1")
        return "TOVRIN_AGENT_SHARED_NET=1";
    return network_unavailable();
}

// The network's options go before the view's closing "--chdir DIR --".
void insert_before_chdir(std::vector<std::string>& argv, const std::vector<std::string>& more) {
    auto at = std::ranges::find(argv, "--chdir");
    argv.insert(at, more.begin(), more.end());
}

// A gate that holds the runner until its network is up, its options in `argv`; none, and
// `shared` saying why, where the stack cannot be had.
std::optional<NamespaceGate> network_gate(std::vector<std::string>& argv,
                                          std::optional<std::string>& shared) {
    if (shared)
        return std::nullopt;
    auto made = namespace_gate();
    if (!made) {
        shared = made.error();
        return std::nullopt;
    }
    insert_before_chdir(argv, made->options());
    return std::move(*made);
}

// How the log names the level, and what stays open at it.
void describe_bwrap_level(ConfinedRunner& r, int abi, const OpenedGit& git) {
    if (abi >= 6) {
        r.how = "bubblewrap + landlock ABI " + std::to_string(abi);
    } else {
        r.how = "bubblewrap + seccomp (landlock ABI " + std::to_string(abi) + ")";
        r.opened.emplace_back("unix sockets refused, servers in the folder too");
    }
    if (r.git.truncated)
        r.opened.emplace_back("repositories past the search bound unprotected");
    for (const auto& why : git.skipped)
        r.opened.push_back("not kept as it is: " + why);
}

Result<ConfinedRunner> start_under_bwrap(const RunnerStart& s, const AgentHome& home,
                                         const platform::UniqueFd& root, int abi,
                                         std::optional<std::string> shared) {
    MountView view = mount_view(s, home, root.get());
    view.git = find_git_protection(s.root);
    const OpenedGit git = open_git_binds(view);
    auto p = TRY(protections(abi, false, nullptr));
    std::vector<std::string> argv = {bwrap};
    auto options = bwrap_arguments(view);
    argv.insert(argv.end(), options.begin(), options.end());
    std::optional<NamespaceGate> gate = network_gate(argv, shared);
    argv.insert(argv.end(), {s.exe, s.mode, s.root});
    platform::ConfinedSpawnOptions opts{
        .argv = std::move(argv),
        .env = agent_environment(s.env, AgentPlaces{home.home.string(), "/tmp",
                                                    "/run/user/" + std::to_string(view.uid)}),
        .cwd = "/",
        .pass_fds = {root.get(), home.home_fd.get()}};
    opts.landlock = p.ruleset.fd ? &p.ruleset : nullptr;
    opts.seccomp = p.seccomp ? &*p.seccomp : nullptr;
    opts.task_limit = p.task_limit;
    for (const auto& fd : git.fds)
        opts.pass_fds.push_back(fd.get());
    if (gate)
        for (int fd : gate->child_fds())
            opts.pass_fds.push_back(fd);
    auto child = TRY(platform::spawn_confined(opts));
    std::unique_ptr<RunnerNetwork> network;
    if (gate) {
        auto attached = RunnerNetwork::attach(std::move(*gate), network_plan(s.env));
        if (!attached) {
            // Held at the gate, it never ran: started again on the user's network.
            platform::kill_and_reap(child.pid);
            return start_under_bwrap(s, home, root, abi, attached.error());
        }
        network = std::move(*attached);
    }
    ConfinedRunner r{std::move(child),
                     shared ? ConfinementLevel::full_shared_network : ConfinementLevel::full,
                     "",
                     {},
                     std::move(view.git),
                     std::move(network),
                     std::move(shared)};
    describe_bwrap_level(r, abi, git);
    return r;
}

Result<ConfinedRunner> start_under_landlock(const RunnerStart& s, const AgentHome& home,
                                            const platform::UniqueFd& root, int abi) {
    MountView view = mount_view(s, home, root.get());
    const FileRules rules = landlock_file_rules(view, home.tmp_fd.get());
    auto p = TRY(protections(abi, true, &rules));
    platform::ConfinedSpawnOptions opts{
        .argv = {s.exe, s.mode, s.root},
        .env = agent_environment(s.env,
                                 AgentPlaces{home.home.string(), home.tmp.string(), std::nullopt}),
        // The folder opened, not its path: entered before the child closes the descriptor.
        .cwd = "/proc/self/fd/" + std::to_string(root.get()),
        .pass_fds = {}};
    opts.landlock = &p.ruleset;
    opts.seccomp = &*p.seccomp;
    opts.supervise = true;
    // Before the runner can change them: what the user's git settings are now.
    GitProtection git = find_git_protection(s.root);
    git.user_own = take_git_snapshot(root.get(), s.root, git);
    auto child = TRY(platform::spawn_confined(opts));
    ConfinedRunner r{std::move(child),
                     ConfinementLevel::landlock,
                     "landlock ABI " + std::to_string(abi) + " + seccomp",
                     opened_at_landlock(abi),
                     std::move(git),
                     nullptr,
                     std::nullopt};
    r.opened.insert(r.opened.end(), p.ruleset.notes.begin(), p.ruleset.notes.end());
    return r;
}

Result<ConfinedRunner> start_unconfined(const RunnerStart& s) {
    platform::SpawnOptions opts;
    opts.argv = {s.exe, s.mode, s.root};
    opts.env = agent_environment(s.env, std::nullopt);
    opts.cwd = s.root;
    opts.pipe_stdin = true;
    opts.pipe_stdout = true;
    auto child = TRY(platform::spawn(opts));
    return ConfinedRunner{std::move(child), ConfinementLevel::unconfined, "", {}, {}, nullptr,
                          std::nullopt};
}

} // namespace

void warm_up_confinement() {
    (void)machine();
}

Result<ConfinedRunner> start_confined(const RunnerStart& start) {
    // As an unconfined start says it: inside the sandbox a missing program is only silence.
    if (::access(start.exe.c_str(), X_OK) != 0)
        return fail("не удалось запустить tovrin: " + sys_error_text(errno));
    const auto root = TRY(open_folder(start.root));
    const Machine& m = machine();
    const auto& refusal = m.bwrap_refusal;
    if (refusal && m.abi == 0) {
        if (env_text("TOVRIN_AGENT_UNCONFINED") == "1")
            return start_unconfined(start);
        return fail("не удалось запустить tovrin: нельзя изолировать агента (bubblewrap: " +
                    *refusal + "; landlock: " + m.landlock_why + ")");
    }
    auto home = prepare_agent_home(start.key);
    if (!home)
        return fail("не удалось запустить tovrin: " + home.error());
    auto started = refusal ? start_under_landlock(start, *home, root, m.abi)
                           : start_under_bwrap(start, *home, root, m.abi, shared_network_reason());
    if (!started)
        return fail("не удалось запустить tovrin: " + started.error());
    if (refusal)
        started->opened.insert(started->opened.begin(), "bubblewrap cannot run: " + *refusal);
    return started;
}

} // namespace tovrin::agent
