#pragma once
// Starting child processes with posix_spawn: no inherited descriptors besides the
// ones asked for, own process group.
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tovrin::platform {

struct SpawnOptions {
    std::vector<std::string> argv;
    std::optional<std::vector<std::string>> env; // "NAME=value"; nullopt inherits
    std::optional<std::filesystem::path> cwd;
    bool pipe_stdin = false;       // otherwise /dev/null
    bool pipe_stdout = false;      // otherwise /dev/null
    bool stderr_to_stdout = false; // otherwise /dev/null
};

struct Spawned {
    pid_t pid = -1;
    UniqueFd stdin_fd;  // our end, write
    UniqueFd stdout_fd; // our end, read
};

Result<Spawned> spawn(const SpawnOptions& opts);
// Blocks until the process ends; its exit code, or -1 when it was killed by a signal.
int wait_exit(pid_t pid);
// A child's pid stays reserved until it is reaped, so these never touch another process.
bool has_exited(pid_t pid);
// The exit code as wait_exit gives it: a child that had ended keeps its own.
int kill_and_reap(pid_t pid);
// The same with another signal.
int signal_and_reap(pid_t pid, int signal);
// Reaps the child on a detached thread whenever it ends; kills it when no thread can start.
void reap_later(pid_t pid);

std::vector<std::string> current_environment();
// The null-ended list of C strings exec wants, pointing into `v`.
std::vector<char*> c_strings(const std::vector<std::string>& v);
// Whether an executable named `name` lies on PATH.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

} // namespace tovrin::platform
