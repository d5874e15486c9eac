// agent_call round trip through a running tovrin-runner (ping), one at a time and 64 in
// flight, against a raw pipe echo between two processes.
#include "app_fixture.hpp"
#include "platform/process.hpp"
#include "timing.hpp"

#include <unistd.h>

using namespace tovrin;

namespace {

// Times one small request through the app's agent_call command and through a pipe to cat, and
// reports medians in microseconds. In main the agent is started before the first call. The pipe
// figure is measured once, after the single calls, and is the reference for both reports.
double raw_pipe_round_trip_us(int n) {
    auto child = platform::spawn({{"/bin/cat"}, {}, {}, true, true});
    std::vector<double> t;
    char buf[256];
    const std::string line = "{\"id\":\"r1\",\"op\":\"ping\"}\n";
    for (int i = 0; i < n; ++i) {
        t.push_back(bench::seconds([&] {
            (void)!::write(child->stdin_fd.get(), line.data(), line.size());
            size_t got = 0;
            while (got < line.size())
                got += static_cast<size_t>(::read(child->stdout_fd.get(), buf, sizeof buf));
        }));
    }
    // End of file on its input is what makes cat exit, so this has to come before the wait.
    child->stdin_fd.reset();
    platform::wait_exit(child->pid);
    return bench::percentile(t, 0.5) * 1e6;
}

} // namespace

int main() {
    test::TempDir dir;
    ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("PATH", "/usr/bin:/bin", 1); // ffmpeg and bash found: nothing is fetched
    std::filesystem::create_directories(dir / "proj");
    // The variables are set before the app exists, so whatever it reads from them, now or later,
    // sees these values.
    test::App app;
    auto id = app.register_dir(dir / "proj");
    if (!app.invoke("agent_start", app.args({{"id", id}}))) {
        std::puts("agent_start failed");
        return 1;
    }
    auto ping = [&] {
        return commands::Invocation{
            "agent_call", app.args({{"id", id}, {"req", {{"op", "ping"}}}}), {}};
    };
    std::vector<double> t;
    for (int i = 0; i < 2000; ++i)
        t.push_back(bench::seconds([&] { (void)app.invoke(ping()); }));
    double ours = bench::percentile(t, 0.5) * 1e6;
    double ref = raw_pipe_round_trip_us(2000);
    bench::report("agent_call ping, median round trip", ours, ref, "us", "(target <= 2.0)");

    // Every call of a batch is started before the first is waited for, so they overlap. The batch
    // time is shared out afterwards: a median of 6.4 ms prints as 100 us per call.
    double in_flight = bench::median_seconds(5, [&] {
        std::vector<std::shared_ptr<std::promise<commands::Outcome>>> calls;
        for (int i = 0; i < 64; ++i)
            calls.push_back(app.start(ping()));
        for (auto& c : calls)
            (void)c->get_future().get();
    });
    bench::report("agent_call ping, 64 in flight (per call)", in_flight / 64 * 1e6, ref, "us");
}
