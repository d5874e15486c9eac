#include "platform/confined_spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sched.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tovrin::platform {

namespace {

// The thread every confined child is forked from. bwrap's --die-with-parent and the
// supervisor's parent-death signal fire when the forking thread ends, so it must outlive
// every runner: it ends with the process.
class ForkThread {
public:
    // An error while the user's tasks are exhausted; the next start tries again.
    static Result<ForkThread*> instance() {
        try {
            static ForkThread t;
            return &t;
        } catch (const std::system_error& e) {
            return fail(sys_error_text(e.code().value()));
        }
    }
    template <class F> auto run(F f) -> decltype(f()) {
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto done = task->get_future();
        {
            std::lock_guard g(lock_);
            queue_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return done.get();
    }

private:
    ForkThread() : thread_([this](const std::stop_token& stop) { loop(stop); }) {}

    void loop(const std::stop_token& stop) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock g(lock_);
                if (!wake_.wait(g, stop, [this] { return !queue_.empty(); }))
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
        }
    }

    std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> queue_;
    std::jthread thread_;
};

// Above the standard descriptors, so that the child's dup2 onto 0..2 cannot hit it.
Result<UniqueFd> above_standard(UniqueFd fd) {
    if (fd.get() > 2)
        return fd;
    UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
    if (!moved)
        return fail(sys_error_text(errno));
    return moved;
}

struct Pipe {
    UniqueFd read, write;
};
Result<Pipe> make_pipe() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(sys_error_text(errno));
    auto r = above_standard(UniqueFd(fds[0]));
    auto w = above_standard(UniqueFd(fds[1]));
    if (!r || !w)
        return fail(r ? w.error() : r.error());
    return Pipe{std::move(*r), std::move(*w)};
}

// What the child needs, prepared before fork: it may only make system calls.
struct ChildPlan {
    const ConfinedSpawnOptions* opts;
    std::vector<char*> argv, envp;
    int in_r, out_w;
    pid_t app;
    std::vector<int> pass;        // sorted
    std::string uid_map, gid_map; // the user as itself in its own user namespace
};

bool write_proc(const char* file, std::string_view text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && whole;
}

// A fork is held by the forker's limit and, in each user namespace above it, by the limit
// that namespace's maker had. Made here before the limit, this namespace keeps the user's
// own; the next one (bwrap's), made under the limit, holds this tree alone to it.
bool limit_tasks(const ChildPlan& p) {
    // Never above the user's own hard limit, which only privilege raises.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0)
        return false;
    limit.rlim_cur = limit.rlim_max = std::min(limit.rlim_max, p.opts->task_limit);
    return ::unshare(CLONE_NEWUSER) == 0 && write_proc("/proc/self/setgroups", "deny") &&
           write_proc("/proc/self/uid_map", p.uid_map) &&
           write_proc("/proc/self/gid_map", p.gid_map) && ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

std::string own_id_map(unsigned id) {
    return std::to_string(id) + " " + std::to_string(id) + " 1";
}

// Closes every descriptor above 2 but the passed ones, which stay open across exec.
void close_all_but(const std::vector<int>& pass) {
    unsigned from = 3;
    for (int fd : pass) {
        if (static_cast<unsigned>(fd) > from)
            ::syscall(SYS_close_range, from, static_cast<unsigned>(fd) - 1, 0U);
        ::fcntl(fd, F_SETFD, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    ::syscall(SYS_close_range, from, ~0U, 0U);
}

void reset_signals() {
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, &dfl, nullptr);
}

// Confines the calling process and becomes the program. Never returns.
[[noreturn]] void confine_and_exec(const ChildPlan& p) {
    reset_signals();
    // The ruleset is applied before the descriptors close: its fd is among them.
    if (p.opts->landlock && landlock_restrict(p.opts->landlock->fd.get()) != 0)
        ::_exit(126);
    if (p.opts->seccomp && seccomp_load(*p.opts->seccomp) != 0)
        ::_exit(126);
    close_all_but(p.pass);
    ::execve(p.argv[0], p.argv.data(), p.envp.data());
    ::_exit(127);
}

// Reads the supervisor's living children from /proc and kills them, until none is left.
// An orphan of theirs comes to the subreaper, so each death is followed by a fresh look.
int end_descendants(pid_t runner, int runner_status) {
    static char buf[65536];
    for (;;) {
        int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf - 1) : -1;
        if (fd >= 0)
            ::close(fd);
        long pid = 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] >= '0' && buf[i] <= '9') {
                pid = pid * 10 + (buf[i] - '0');
            } else if (pid > 0) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                pid = 0;
            }
        }
        int status = 0;
        const pid_t w = ::waitpid(-1, &status, __WALL);
        if (w < 0 && errno == ECHILD)
            return runner_status;
        if (w == runner)
            runner_status = status;
    }
}

[[noreturn]] void leave_as(int status) {
    if (WIFSIGNALED(status)) {
        reset_signals();
        ::kill(::getpid(), WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The supervisor: forks the runner, then waits for it, for SIGTERM or for the app's end.
[[noreturn]] void supervise(const ChildPlan& p) {
    const pid_t self = ::getpid();
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 ||
        ::getppid() != p.app)
        ::_exit(125);
    sigset_t waited;
    sigemptyset(&waited);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&waited, s);
    ::pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    const int signals = ::signalfd(-1, &waited, SFD_CLOEXEC);
    if (signals < 0)
        ::_exit(125);
    const pid_t runner = ::fork();
    if (runner < 0)
        ::_exit(125);
    if (runner == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != self || ::setsid() < 0)
            ::_exit(125);
        confine_and_exec(p);
    }
    // The pipes are the runner's alone: their ends close when it ends.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(signals, 3);
    ::syscall(SYS_close_range, 4U, ~0U, 0U);
    int status = 0;
    for (bool ended = false; !ended;) {
        signalfd_siginfo info{};
        if (::read(3, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (info.ssi_signo != SIGCHLD) {
            ::kill(runner, SIGKILL);
            break;
        }
        for (pid_t w; (w = ::waitpid(-1, &status, WNOHANG | __WALL)) > 0;)
            if (w == runner)
                ended = true;
    }
    leave_as(end_descendants(runner, status));
}

[[noreturn]] void child(const ChildPlan& p) {
    if (::dup2(p.in_r, 0) < 0 || ::dup2(p.out_w, 1) < 0)
        ::_exit(127);
    if (p.opts->stderr_to_stdout) {
        ::dup2(1, 2);
    } else {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 2) < 0)
            ::_exit(127);
    }
    if (::chdir(p.opts->cwd.c_str()) != 0)
        ::_exit(127);
    // A runner that exhausts memory is the kernel's first choice, never the app or the page.
    if (!write_proc("/proc/self/oom_score_adj", "1000"))
        ::_exit(126);
    if (p.opts->task_limit != 0 && !limit_tasks(p)) {
        constexpr std::string_view why = "no user namespace for the task limit\n";
        (void)::write(2, why.data(), why.size());
        ::_exit(126);
    }
    if (p.opts->supervise)
        supervise(p);
    ::setpgid(0, 0);
    confine_and_exec(p);
}

} // namespace

Result<Spawned> spawn_confined(const ConfinedSpawnOptions& opts) {
    // Writes to a pipe whose reader has gone must fail with EPIPE, not end the process.
    static std::once_flag once;
    std::call_once(once, [] { (void)std::signal(SIGPIPE, SIG_IGN); });
    auto in = TRY(make_pipe());
    auto out = TRY(make_pipe());
    if (opts.landlock && opts.landlock->fd.get() <= 2)
        return fail("landlock ruleset on a standard descriptor");
    if (std::ranges::any_of(opts.pass_fds, [](int fd) { return fd <= 2; }))
        return fail("a passed descriptor on a standard one");
    ChildPlan plan{&opts,         c_strings(opts.argv),   c_strings(opts.env),
                   in.read.get(), out.write.get(),        ::getpid(),
                   opts.pass_fds, own_id_map(::getuid()), own_id_map(::getgid())};
    std::ranges::sort(plan.pass);
    // errno belongs to the forking thread: it comes back negated.
    ForkThread* forker = TRY(ForkThread::instance());
    const pid_t pid = forker->run([&plan] {
        const pid_t forked = ::fork();
        if (forked == 0)
            child(plan);
        return forked < 0 ? -errno : forked;
    });
    if (pid < 0)
        return fail(sys_error_text(-pid));
    Spawned s;
    s.pid = pid;
    s.stdin_fd = std::move(in.write);
    s.stdout_fd = std::move(out.read);
    return s;
}

Result<pid_t> fork_service(const std::function<int()>& body) {
    const pid_t app = ::getpid();
    ForkThread* forker = TRY(ForkThread::instance());
    const pid_t pid = forker->run([&body, app] {
        const pid_t forked = ::fork();
        if (forked == 0) {
            reset_signals();
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != app)
                ::_exit(125);
            ::_exit(body());
        }
        return forked < 0 ? -errno : forked;
    });
    if (pid < 0)
        return fail(sys_error_text(-pid));
    return pid;
}

Result<Finished> run_confined(ConfinedSpawnOptions opts) {
    opts.stderr_to_stdout = true;
    auto child = TRY(spawn_confined(opts));
    child.stdin_fd.reset();
    Finished f;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(child.stdout_fd.get(), buf, sizeof buf);
        if (n > 0)
            f.output.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    f.code = wait_exit(child.pid);
    return f;
}

} // namespace tovrin::platform
