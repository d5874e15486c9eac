#pragma once
// Starting a runner under Landlock and seccomp: fork on one thread that lives as long as the
// app (a parent-death signal follows the thread that forked), the rules applied in the child.
#include "platform/landlock.hpp"
#include "platform/process.hpp"
#include "platform/seccomp_filter.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace tovrin::platform {

struct ConfinedSpawnOptions {
    std::vector<std::string> argv; // argv[0] is a path
    std::vector<std::string> env;
    std::filesystem::path cwd;
    const LandlockRuleset* landlock = nullptr;
    const SeccompFilter* seccomp = nullptr;
    // Without a pid namespace: a supervisor process, subreaper of everything the runner
    // starts, ends all of it when the runner ends, when it gets SIGTERM and when the app ends.
    bool supervise = false;
    bool stderr_to_stdout = false; // otherwise /dev/null
    // Descriptors the program is handed at their own numbers (bwrap's --bind-fd, --info-fd);
    // every other one above the standard three is closed. Each must be above 2.
    std::vector<int> pass_fds = {};
    // RLIMIT_NPROC of the program and all it starts, counted apart from the user's other
    // processes: the child makes a user namespace of its own first, so the program must make
    // the next one (bwrap does). 0: no limit.
    rlim_t task_limit = 0;
};

// Piped stdin and stdout, own process group (own session when supervised); the program and
// all it starts go first when memory runs out (oom_score_adj 1000).
Result<Spawned> spawn_confined(const ConfinedSpawnOptions& opts);

struct Finished {
    int code = -1; // as wait_exit gives it
    std::string output;
};
// Forks on the long-lived thread a child that dies with the app and exits with what `body`
// returns; `body` may only make system calls (the app has threads). Standard descriptors as
// the app's, every other one open.
Result<pid_t> fork_service(const std::function<int()>& body);

// Runs to the end with stdin from /dev/null; standard output and error read whole.
Result<Finished> run_confined(ConfinedSpawnOptions opts);

} // namespace tovrin::platform
