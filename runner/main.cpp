// tovrin-runner MODE ROOT: answers JSON request lines on stdin with JSON lines on stdout.
#include "agent/line_reader.hpp"
#include "core/config.hpp"
#include "core/env.hpp"
#include "ops.hpp"
#include "run_command.hpp"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

std::mutex out_lock;

void write_line(const tovrin::json& value) {
    std::string line = tovrin::compact(value) + "\n";
    std::lock_guard g(out_lock);
    // A write that fails means the window is gone; the runner ends when its input closes.
    (void)::fwrite(line.data(), 1, line.size(), stdout);
    (void)::fflush(stdout);
}

std::string choose_shell() {
    return runner::configured_program("TOVRIN_GIT_BASH_PATH", "bash").value_or("/bin/sh");
}

} // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): an exception ends the runner; the window sees it
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tovrin-runner bridge|clips ROOT\n";
        return 2;
    }
    runner::Setup setup{argv[1], argv[2], choose_shell()};
    if (setup.mode != "bridge" && setup.mode != "clips") {
        std::cerr << "unknown mode " << setup.mode << "\n";
        return 2;
    }
    write_line(
        {{"shell", setup.shell}, {"mode", setup.mode}, {"version", tovrin::config::version}});

    std::mutex lock;
    std::condition_variable idle;
    int in_flight = 0;
    tovrin::agent::LineReader input{tovrin::platform::UniqueFd(::dup(0))};
    std::string line;
    while (input.read_line(line)) {
        tovrin::json req = tovrin::json::parse(line, nullptr, false);
        if (!req.is_object() || !req.contains("id"))
            continue;
        if (req.value("op", "") == "ping") {
            // Answered at once: a thread per ping would cost more than the ping.
            write_line({{"id", req["id"]}, {"ok", true}, {"out", "pong"}});
            continue;
        }
        {
            std::lock_guard g(lock);
            ++in_flight;
        }
        // Requests run concurrently; answers go out in the order they finish.
        std::thread([&, req = std::move(req)] {
            tovrin::json answer = setup.mode == "bridge" ? runner::bridge_op(setup, req)
                                                         : runner::clips_op(setup, req);
            answer["id"] = req["id"];
            write_line(answer);
            std::lock_guard g(lock);
            if (--in_flight == 0)
                idle.notify_all();
        }).detach();
    }
    std::unique_lock g(lock);
    idle.wait(g, [&] { return in_flight == 0; });
    return 0;
}
