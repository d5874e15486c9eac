// A runner's own network against the shared one, in the same run: start to hello, a 100 MiB
// download from the test network through pasta against the same download outside, and a
// request to an agent's server forwarded to the host against one to a server on the host.
// Run by bench/runner_network.sh (a test network of its own, as a normal user).
#include "agent/runner_confinement.hpp"
#include "core/json.hpp"
#include "platform/process.hpp"
#include "programs.hpp"
#include "temp_dir.hpp"
#include "timing.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::agent;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts confined runners in either network mode and times them against the shared network or the
// host. The start function consumes a runner's first output line, so that exec can pair each
// request with the next line. In main the two modes alternate for the start times, then one runner
// with its own network is kept for the download and the forwarded port.
const std::string big_url = "http://198.51.100.1:8080/big";

// The mode is passed through a process-wide variable, so it is set or cleared on every call,
// whatever the previous call left behind.
ConfinedRunner start(bool own, const std::string& root) {
    if (own)
        ::unsetenv("TOVRIN_AGENT_SHARED_NET");
    else
        ::setenv("TOVRIN_AGENT_SHARED_NET", "1", 1);
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + root + "/../home"};
    auto c = start_confined(RunnerStart{"bench", RUNNER_BIN, "bridge", root, env, {}});
    // The level reached must match the mode asked for, or the times would be filed under the wrong
    // network; a mismatch ends the program.
    if (!c || (own != (c->level == ConfinementLevel::full))) {
        std::printf("start failed: %s\n", c ? "no network of its own" : c.error().c_str());
        std::exit(1);
    }
    (void)bench::read_line(c->child.stdout_fd.get());
    return std::move(*c);
}

std::string exec(ConfinedRunner& r, const std::string& cmd) {
    const std::string line =
        json{{"id", "b"}, {"op", "exec"}, {"cmd", cmd}, {"timeout_ms", 120000}}.dump() + "\n";
    (void)!::write(r.child.stdin_fd.get(), line.data(), line.size());
    // Only one request is outstanding at a time, so a fixed id is enough. Parsing does not throw
    // here: a line that is not JSON gives a value that is not an object, and the result is an
    // empty string.
    const json answer = json::parse(bench::read_line(r.child.stdout_fd.get()), nullptr, false);
    return answer.is_object() ? answer.value("out", "") : "";
}

// One HTTP/1.0 request to 127.0.0.1:port, read to the end.
void request(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const char get[] = "GET /f.txt HTTP/1.0\r\n\r\n";
        (void)!::write(fd, get, sizeof get - 1);
        char buf[4096];
        // The server closes an HTTP/1.0 connection after its answer, so a read of 0 marks the end
        // of the response.
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    }
    ::close(fd);
}

// Waits for a server to accept connections, for about 5 s of pauses (100 tries, 50 ms apart). Each
// try takes a new socket, since the state of one whose connect failed is unspecified.
bool up(uint16_t port) {
    for (int i = 0; i < 100; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The callback must return only once the command has ended, because its return stops the clock;
// both exec and std::system block that long.
double download_seconds(const std::function<std::string(const std::string&)>& run) {
    return bench::median_seconds(5, [&] { (void)run("curl -s -o /dev/null " + big_url); });
}

} // namespace

int main() {
    test::TempDir dir;
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path root = dir / "proj";
    fs::create_directories(root);
    fs::create_directories(dir / "home");
    test::write_text(root / "f.txt", "forwarded\n");

    // The end is left out: a network namespace takes its time to go.
    std::vector<double> t[2];
    // Alternating the modes within a round spreads drift in the machine's load over both. Index 1
    // holds the runner's own network, index 0 the shared one.
    for (int round = 0; round < 20; ++round)
        for (int own = 0; own < 2; ++own) {
            std::optional<ConfinedRunner> r;
            t[own].push_back(bench::seconds([&] { r = start(own == 1, root.string()); }));
            platform::kill_and_reap(r->child.pid);
        }
    bench::report("runner start to hello, own network", bench::percentile(t[1], 0.5) * 1e3,
                  bench::percentile(t[0], 0.5) * 1e3, "ms",
                  "(shared network; goal: within +15 ms)");

    auto runner = start(true, root.string());
    const double inside = download_seconds([&](const std::string& c) { return exec(runner, c); });
    const double outside = download_seconds(
        [](const std::string& c) { return std::to_string(std::system(c.c_str())); });
    // Seconds become throughput here: 8 s inside against 5 s outside gives 12.5 and 20 MiB/s, a
    // ratio of 0.625, short of the goal.
    bench::report("100 MiB download, through pasta", 100 / inside, 100 / outside, "MiB/s",
                  "(outside the runner; goal >= 0.8)");

    // The server runs in the background with its three streams redirected, so the shell can finish
    // and exec gets its answer while the server stays up.
    exec(runner, "(setsid python3 -m http.server 18500 --bind 127.0.0.1 >/dev/null 2>&1 "
                 "< /dev/null &)");
    platform::SpawnOptions host;
    host.argv = {"/usr/bin/python3", "-m", "http.server", "18501", "--bind", "127.0.0.1"};
    // http.server serves its working folder, so this is what makes /f.txt resolve to the file
    // written above.
    host.cwd = root;
    auto host_server = platform::spawn(host);
    // These connections come from this process, so success on 18500 shows the agent's server is
    // already reachable from the host's loopback.
    if (!up(18500) || !up(18501) || !host_server) {
        std::printf("servers did not come up\n");
        return 1;
    }
    std::vector<double> rt[2];
    for (int round = 0; round < 20; ++round)
        for (int which = 0; which < 2; ++which)
            for (int i = 0; i < 10; ++i)
                rt[which].push_back(bench::seconds([&] { request(which ? 18501 : 18500); }));
    // Index 0 is the forwarded port and index 1 the host's server, with 200 requests each (20
    // rounds of 10).
    bench::report("request to a forwarded port, round trip", bench::percentile(rt[0], 0.5) * 1e3,
                  bench::percentile(rt[1], 0.5) * 1e3, "ms", "(a server on the host; goal <= 1.5)");
    platform::kill_and_reap(host_server->pid);
    platform::kill_and_reap(runner.child.pid);
}
