/*
 * Starts children with posix_spawn and collects their exit codes. spawn returns a pid and the
 * parent's pipe ends; the caller must then reap that pid exactly once, through wait_exit, one of
 * the killing functions or reap_later. has_exited only looks and leaves the child to be reaped.
 */
#include "platform/process.hpp"

#include "core/detached_thread.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tovrin::platform {

namespace {

// Writes to a pipe whose reader has gone must fail with EPIPE, not end the process.
void ignore_sigpipe() {
    // This holds for the whole process; spawn sets the signal back to its default in the child.
    static std::once_flag once;
    // Ignoring a valid signal cannot fail.
    std::call_once(once, [] { (void)std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace

// The pointers stay valid only while `v` lives unchanged, so a temporary must not be passed.
std::vector<char*> c_strings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (const auto& s : v)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> current_environment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    return env;
}

Result<Spawned> spawn(const SpawnOptions& opts) {
    ignore_sigpipe();
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (opts.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0)
        return fail(sys_error_text(errno));
    UniqueFd in_r(in[0]), in_w(in[1]);
    if (opts.pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0)
        return fail(sys_error_text(errno));
    UniqueFd out_r(out[0]), out_w(out[1]);

    // The actions run in the child in the order added: descriptor 1 must be set before 2 copies
    // it, and everything from 3 up is closed only after the pipes have been copied.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (opts.pipe_stdin)
        posix_spawn_file_actions_adddup2(&fa, in_r.get(), 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (opts.pipe_stdout)
        posix_spawn_file_actions_adddup2(&fa, out_w.get(), 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (opts.stderr_to_stdout)
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (opts.cwd)
        posix_spawn_file_actions_addchdir_np(&fa, opts.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals survive exec, so without the empty mask and the defaults the
    // child would inherit both from the parent.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);

    auto argv = c_strings(opts.argv);
    std::vector<std::string> env_copy = opts.env ? *opts.env : current_environment();
    auto envp = c_strings(env_copy);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns the error number
    // instead of setting errno.
    int rc = ::posix_spawn(&pid, opts.argv.at(0).c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return fail(sys_error_text(rc));
    Spawned s;
    s.pid = pid;
    // Only our ends leave the function. The child's ends close on return; if the parent kept the
    // write end, reading the output would never reach its end.
    s.stdin_fd = std::move(in_w);
    s.stdout_fd = std::move(out_r);
    return s;
}

int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // -1 also stands for a failed wait, for example when the child was reaped already.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool has_exited(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its exit code can still be fetched. While it runs, the
    // call succeeds with si_pid 0.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false; // a failed query counts as alive
    return info.si_pid == pid;
}

int kill_and_reap(pid_t pid) {
    return signal_and_reap(pid, SIGKILL);
}

int signal_and_reap(pid_t pid, int signal) {
    ::kill(pid, signal);
    // Blocks until the child ends, so a signal that it ignores can hold the caller here.
    return wait_exit(pid);
}

void reap_later(pid_t pid) {
    // With no thread to wait, the child is ended now rather than left a zombie.
    if (!start_detached([pid] { wait_exit(pid); }))
        kill_and_reap(pid);
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    // GLib falls back to a built-in list when PATH is unset; only PATH counts here.
    if (!std::getenv("PATH")) // NOLINT(concurrency-mt-unsafe): nothing calls setenv
        return std::nullopt;
    g_autofree gchar* found = g_find_program_in_path(name.c_str());
    if (!found)
        return std::nullopt;
    return std::filesystem::path(found);
}

} // namespace tovrin::platform
