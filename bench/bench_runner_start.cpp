// A confined runner against one started as before confinement: the first start of a run
// (the app's warm-up done in the background, a fresh agent home), later starts of one
// folder and of a new folder each time, one exec of `true` through the line protocol, and
// the search for repositories to protect against find.
#include "agent/git_protection.hpp"
#include "agent/runner_confinement.hpp"
#include "platform/process.hpp"
#include "programs.hpp"
#include "temp_dir.hpp"
#include "timing.hpp"

#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::agent;
namespace fs = std::filesystem;

namespace {

struct Started {
    platform::Spawned child;
};

Started start(bool confined, const std::string& root, const std::string& key = "bench") {
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + root + "/../home"};
    if (!confined) {
        platform::SpawnOptions o;
        o.argv = {RUNNER_BIN, "bridge", root};
        o.env = env;
        o.cwd = root;
        o.pipe_stdin = o.pipe_stdout = true;
        return {std::move(*platform::spawn(o))};
    }
    auto c = start_confined(RunnerStart{key, RUNNER_BIN, "bridge", root, env, {}});
    if (!c) {
        std::printf("confined start failed: %s\n", c.error().c_str());
        std::exit(1);
    }
    return {std::move(c->child)};
}

double hello_ms(bool confined, const std::string& root, const std::string& key) {
    return bench::seconds([&] {
               auto s = start(confined, root, key);
               (void)bench::read_line(s.child.stdout_fd.get());
               platform::kill_and_reap(s.child.pid);
           }) *
           1e3;
}

double start_to_hello_ms(bool confined, const std::string& root) {
    return bench::median_seconds(20, [&] { (void)hello_ms(confined, root, "bench"); }) * 1e3;
}

// A new folder's home at each start.
double new_folder_hello_ms(const std::string& root) {
    int n = 0;
    return bench::median_seconds(
               20, [&] { (void)hello_ms(true, root, "fresh" + std::to_string(n++)); }) *
           1e3;
}

// As the app: the warm-up kicked at its start, the page loading meanwhile, then the first
// start of a run. In a process of its own, since it is once per process.
double first_start_in_child(const char* mode, const std::string& root, int round) {
    platform::SpawnOptions o;
    o.argv = {"/proc/self/exe", mode, root, std::to_string(round)};
    o.pipe_stdout = true;
    auto child = platform::spawn(o);
    const std::string line = bench::read_line(child->stdout_fd.get());
    platform::wait_exit(child->pid);
    return std::strtod(line.c_str(), nullptr);
}

double first_start_ms(const char* mode, const std::string& root) {
    std::vector<double> t;
    for (int round = 0; round < 9; ++round)
        t.push_back(first_start_in_child(mode, root, round));
    return bench::percentile(t, 0.5);
}

int first_start_child(const std::string& mode, const std::string& root, const std::string& round) {
    const bool confined = mode != "--first-plain";
    if (mode == "--first-warmed") {
        std::thread(warm_up_confinement).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::printf("%f\n", hello_ms(confined, root, mode.substr(8) + round));
    return 0;
}

// Both runners side by side, in alternating rounds, so that the machine's load falls on both.
std::pair<double, double> exec_true_ms(const std::string& root) {
    Started runners[2] = {start(true, root), start(false, root)};
    for (auto& r : runners)
        (void)bench::read_line(r.child.stdout_fd.get());
    const std::string line = R"({"id":"e","op":"exec","cmd":"true"})"
                             "\n";
    std::vector<double> t[2];
    for (int round = 0; round < 20; ++round)
        for (int which = 0; which < 2; ++which)
            for (int i = 0; i < 25; ++i)
                t[which].push_back(bench::seconds([&] {
                    (void)!::write(runners[which].child.stdin_fd.get(), line.data(), line.size());
                    (void)bench::read_line(runners[which].child.stdout_fd.get());
                }));
    for (auto& r : runners)
        platform::kill_and_reap(r.child.pid);
    return {bench::percentile(t[0], 0.5) * 1e3, bench::percentile(t[1], 0.5) * 1e3};
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4)
        return first_start_child(argv[1], argv[2], argv[3]);
    test::TempDir dir;
    // The sandbox alone: the network's stack has a benchmark of its own (bench_runner_network),
    // and where it cannot start here each start would pay a try that falls back.
    ::setenv("TOVRIN_AGENT_SHARED_NET", "1", 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path root = dir / "proj";
    fs::create_directories(root / ".git" / "hooks");
    test::write_text(root / ".git" / "config", "");
    fs::create_directories(dir / "home");

    const double first_plain = first_start_ms("--first-plain", root.string());
    const double first = first_start_ms("--first-warmed", root.string());
    const double first_cold = first_start_ms("--first-cold", root.string());
    auto delta = [](double ours, double plain) {
        char text[32];
        std::snprintf(text, sizeof text, "+%.1f ms", ours - plain);
        return std::string(text);
    };
    bench::report("first start of a run to hello, confined", first, first_plain, "ms",
                  "(" + delta(first, first_plain) + "; goal: within 15 ms)");
    bench::report("first start, no warm-up at app start", first_cold, first_plain, "ms",
                  "(" + delta(first_cold, first_plain) + ")");
    const double confined_start = start_to_hello_ms(true, root.string());
    const double plain_start = start_to_hello_ms(false, root.string());
    bench::report("later start to hello, confined", confined_start, plain_start, "ms",
                  "(" + delta(confined_start, plain_start) + "; goal: within 10 ms)");
    const double fresh_start = new_folder_hello_ms(root.string());
    bench::report("later start, a new folder's home", fresh_start, plain_start, "ms",
                  "(" + delta(fresh_start, plain_start) + "; goal: within 10 ms)");
    const auto [confined_exec, plain_exec] = exec_true_ms(root.string());
    bench::report("one exec of true, confined", confined_exec, plain_exec, "ms", "(goal <= 1.1)");

    // 10 000 folders with a repository in every tenth of the second level.
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 20; ++b)
            for (int c = 0; c < 25; ++c)
                fs::create_directories(root / std::to_string(a) / std::to_string(b) /
                                       std::to_string(c));
    for (int a = 0; a < 20; a += 2)
        fs::create_directories(root / std::to_string(a) / "0" / ".git" / "hooks");
    GitProtection found;
    const double search =
        bench::median_seconds(5, [&] { found = find_git_protection(root); }) * 1e3;
    const double find =
        bench::median_seconds(5,
                              [&] {
                                  platform::SpawnOptions o;
                                  o.argv = {"/usr/bin/find", root.string(), "-type", "d",
                                            "-name",         ".git"};
                                  platform::wait_exit(platform::spawn(o)->pid);
                              }) *
        1e3;
    bench::report("repository search, 10 000 folders", search, find, "ms",
                  "(find -type d -name .git; " + std::to_string(found.git_dirs.size()) +
                      " repositories)");
}
