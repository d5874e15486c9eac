#include "agent/runner_confinement.hpp"

#include "agent/agent_home.hpp"
#include "agent/download.hpp"
#include "agent/git_protection.hpp"
#include "core/env.hpp"
#include "platform/confined_spawn.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin {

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
};

// Landlock's scopes when the kernel has them, else seccomp's refusal of unix sockets: the
// network namespace is shared, and with it the desktop's abstract sockets.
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
    if (abi < 6 || files) {
        p.seccomp = TRY(platform::seccomp_filter(true));
    }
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
    platform::ConfinedSpawnOptions opts{.argv = argv, .env = {"PATH=/usr/bin:/bin"}, .cwd = "/"};
    opts.landlock = p->ruleset.fd ? &p->ruleset : nullptr;
    opts.seccomp = p->seccomp ? &*p->seccomp : nullptr;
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

const std::optional<std::string>& cached_bwrap_refusal(int abi) {
    static std::once_flag once;
    static std::optional<std::string> refusal;
    std::call_once(once, [abi] { refusal = bwrap_refusal(abi); });
    return refusal;
}

MountView mount_view(const RunnerStart& s, const AgentHome& home) {
    MountView v;
    v.usr_entries = usr_entries();
    v.resolv_dir = resolv_dir();
    v.uid = ::getuid();
    v.root = s.root;
    v.agent_home = home.home.string();
    v.read_only = {s.exe};
    if (auto dir = download_directory())
        v.read_only.push_back(dir->string());
    v.read_only.insert(v.read_only.end(), s.read_only.begin(), s.read_only.end());
    return v;
}

std::vector<std::string> opened_at_landlock(int abi) {
    std::vector<std::string> open = {
        "no mount view: the folder's .git config and hooks stay writable", "no pid namespace",
        "pseudo-terminals, /dev/shm and unix sockets refused",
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

Result<ConfinedRunner> start_under_bwrap(const RunnerStart& s, const AgentHome& home, int abi,
                                         std::optional<std::string> shared) {
    MountView view = mount_view(s, home);
    view.git = find_git_protection(s.root);
    auto p = TRY(protections(abi, false, nullptr));
    std::vector<std::string> argv = {bwrap};
    auto options = bwrap_arguments(view);
    argv.insert(argv.end(), options.begin(), options.end());
    std::optional<NamespaceGate> gate;
    if (!shared) {
        auto made = namespace_gate();
        if (made) {
            gate = std::move(*made);
            insert_before_chdir(argv, gate->options());
        } else {
            shared = made.error();
        }
    }
    argv.insert(argv.end(), {s.exe, s.mode, s.root});
    platform::ConfinedSpawnOptions opts{
        .argv = std::move(argv),
        .env = agent_environment(s.env, AgentPlaces{home.home.string(), "/tmp",
                                                    "/run/user/" + std::to_string(view.uid)}),
        .cwd = s.root};
    opts.landlock = p.ruleset.fd ? &p.ruleset : nullptr;
    opts.seccomp = p.seccomp ? &*p.seccomp : nullptr;
    if (gate)
        opts.pass_fds = gate->child_fds();
    auto child = TRY(platform::spawn_confined(opts));
    std::unique_ptr<RunnerNetwork> network;
    if (gate) {
        auto attached = RunnerNetwork::attach(std::move(*gate), network_plan(s.env));
        if (!attached) {
            // Held at the gate, it never ran: started again on the user's network.
            platform::kill_and_reap(child.pid);
            return start_under_bwrap(s, home, abi, attached.error());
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
    if (abi >= 6) {
        r.how = "bubblewrap + landlock ABI " + std::to_string(abi);
    } else {
        r.how = "bubblewrap + seccomp (landlock ABI " + std::to_string(abi) + ")";
        r.opened.emplace_back("unix sockets refused, servers in the folder too");
    }
    if (r.git.truncated)
        r.opened.emplace_back("repositories past the search bound unprotected");
    return r;
}

Result<ConfinedRunner> start_under_landlock(const RunnerStart& s, const AgentHome& home, int abi) {
    MountView view = mount_view(s, home);
    const FileRules rules = landlock_file_rules(view, home.tmp.string());
    auto p = TRY(protections(abi, true, &rules));
    platform::ConfinedSpawnOptions opts{
        .argv = {s.exe, s.mode, s.root},
        .env = agent_environment(s.env,
                                 AgentPlaces{home.home.string(), home.tmp.string(), std::nullopt}),
        .cwd = s.root};
    opts.landlock = &p.ruleset;
    opts.seccomp = &*p.seccomp;
    opts.supervise = true;
    auto child = TRY(platform::spawn_confined(opts));
    ConfinedRunner r{std::move(child),
                     ConfinementLevel::landlock,
                     "landlock ABI " + std::to_string(abi) + " + seccomp",
                     opened_at_landlock(abi),
                     find_git_protection(s.root),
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

Result<ConfinedRunner> start_confined(const RunnerStart& start) {
    // As an unconfined start says it: inside the sandbox a missing program is only silence.
    if (::access(start.exe.c_str(), X_OK) != 0)
        return fail("не удалось запустить tovrin: " + sys_error_text(errno));
    std::string landlock_why;
    const int abi = platform::landlock_abi(&landlock_why);
    const auto& refusal = cached_bwrap_refusal(abi);
    if (refusal && abi == 0) {
        if (env_text("TOVRIN_AGENT_UNCONFINED") == "1")
            return start_unconfined(start);
        return fail("не удалось запустить tovrin: нельзя изолировать агента (bubblewrap: " +
                    *refusal + "; landlock: " + landlock_why + ")");
    }
    auto home = prepare_agent_home();
    if (!home)
        return fail("не удалось запустить tovrin: " + home.error());
    auto started = refusal ? start_under_landlock(start, *home, abi)
                           : start_under_bwrap(start, *home, abi, shared_network_reason());
    if (!started)
        return fail("не удалось запустить tovrin: " + started.error());
    if (refusal)
        started->opened.insert(started->opened.begin(), "bubblewrap cannot run: " + *refusal);
    return started;
}

} // namespace tovrin
