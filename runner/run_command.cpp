/*
 * Picks the program to run and runs commands to their end, collecting output in one loop that
 * polls a single pipe for stdout and stderr. The loop ends at end of file or a read error, and
 * only then is the child reaped for its exit code. A timeout does not leave the loop: it kills the
 * group and goes on reading what remains.
 */
#include "run_command.hpp"

#include "core/env.hpp"
#include "platform/process.hpp"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace runner {

std::optional<std::string> configured_program(const char* variable, const char* name) {
    if (auto set = tovrin::env_text(variable))
        return *set;
    if (auto found = tovrin::platform::find_on_path(name))
        return found->string();
    return std::nullopt;
}

tovrin::Result<CommandOutput> run_command(const std::vector<std::string>& argv,
                                          const std::filesystem::path& cwd, long timeout_ms) {
    tovrin::platform::SpawnOptions opts;
    opts.argv = argv;
    opts.cwd = cwd;
    opts.pipe_stdout = true;
    opts.stderr_to_stdout = true;
    auto child = TRY(tovrin::platform::spawn(opts));
    CommandOutput result;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    for (;;) {
        int wait = -1;
        // Once timed out, the wait is unlimited again, so the kill happens once and the loop
        // drains the pipe to its end.
        if (timeout_ms > 0 && !result.timed_out) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            wait = static_cast<int>(std::max<long>(0, left.count()));
        }
        pollfd p{child.stdout_fd.get(), POLLIN, 0};
        int ready = ::poll(&p, 1, wait);
        if (ready == 0) {
            result.timed_out = true;
            ::kill(-child.pid, SIGKILL);
            continue;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        ssize_t n = ::read(child.stdout_fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Reading goes on past the cap, else the child would block on a full pipe. With 1048000
        // bytes held, room is 576: a read of 1000 keeps 576 and sets truncated.
        size_t room = OUTPUT_CAP - std::min(OUTPUT_CAP, result.out.size());
        result.out.append(buf, std::min(room, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) > room)
            result.truncated = true;
    }
    result.code = tovrin::platform::wait_exit(child.pid);
    return result;
}

} // namespace runner
