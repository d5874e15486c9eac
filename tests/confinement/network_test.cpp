// A runner's own network: the host's loopback and other runners out of reach, the outside,
// a loopback resolver and proxy reached, the agent's servers on the host's localhost while
// the runner lives, and the shared network said aloud where the stack cannot run.
#include "agent/agent_state.hpp"
#include "app_fixture.hpp"
#include "session_support.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
using namespace tovrin::test::confined;
using namespace std::chrono_literals;

// Passed to posix_spawn by Background and by the SIGKILL test, so those children inherit this
// process's environment as it stands at that moment, changes made with setenv included.
extern char** environ;

namespace {

// Derived from home, an inline variable defined earlier in this translation unit and so
// initialised first. The tests only put files here; they start no server for it themselves.
const fs::path outside = home.parent_path() / "outside"; // served at 198.51.100.1:8080

// Returns all of the command's standard output. The exit status is dropped and a failed popen
// gives an empty string, so callers can judge by the text alone.
std::string shell(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// A refused connection, a timeout after 2 seconds and an empty body all come back as the empty
// string. An HTTP error page still counts as an answer, because curl runs without -f.
std::string curl(const std::string& url) {
    return shell("curl -s -m 2 '" + url + "' 2>/dev/null");
}

// Polls until the answer holds `want` or the time is up.
bool answers(const std::string& url, const std::string& want, std::chrono::milliseconds up_to) {
    // The clock is checked after a try, so the URL is asked at least once, and a try begun just
    // before the deadline may overrun it by curl's 2 seconds.
    const auto until = std::chrono::steady_clock::now() + up_to;
    do {
        if (curl(url).find(want) != std::string::npos)
            return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// A process of the test's own, ended with its object.
class Background {
public:
    explicit Background(const std::string& cmd) {
        // exec replaces the shell with the command, so pid_ is the server itself and the
        // destructor's SIGKILL does not stop at a shell in front of it.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec " + cmd};
        // These pointers lead into argv's own strings, so argv must not change before posix_spawn
        // returns.
        std::vector<char*> c;
        for (auto& a : argv)
            c.push_back(a.data());
        c.push_back(nullptr);
        ::posix_spawn(&pid_, c[0], nullptr, nullptr, c.data(), environ);
    }
    ~Background() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and reap the same pid a second time.
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

private:
    pid_t pid_ = -1;
};

// Gives only the command line; callers add what runs it, exec in Background or setsid inside a
// runner. A dir of "." is the directory the command is run in.
std::string http_server(uint16_t port, const std::string& address, const fs::path& dir) {
    return "python3 -m http.server " + std::to_string(port) + " --bind " + address +
           " --directory '" + dir.string() + "' >/dev/null 2>&1";
}

// The pasta processes among the descendants of `root`.
std::vector<pid_t> stacks_under(pid_t root) {
    // The whole process table is collected before any climb, because a parent may be listed after
    // its child.
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string n = e.path().filename();
        if (n.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ended meanwhile reads as empty and is skipped below for want of
        // parentheses.
        const std::string stat = read_proc(e.path() / "stat");
        // The name may itself hold spaces or parentheses, so it ends at the last ')'. In "42
        // (pasta.avx2) S 17 ..." the name is pasta.avx2 and close + 4 lands on 17, the parent's
        // pid.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        const pid_t pid = std::stoi(n);
        name[pid] = stat.substr(open + 1, close - open - 1);
        parent[pid] = std::stoi(stat.substr(close + 4));
    }
    std::vector<pid_t> out;
    for (const auto& [pid, n] : name) {
        // Debian's pasta runs as the build for the processor: pasta.avx2.
        if (!n.starts_with("pasta") && !n.starts_with("passt"))
            continue;
        // The climb starts at the parent, so root itself is not counted. A parent missing from the
        // table is inserted as 0, which ends the loop.
        for (pid_t p = parent[pid]; p > 1; p = parent[p])
            if (p == root) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}

// Tests call start, run commands with exec under the id it returns, and then call stop. When SetUp
// skips, app stays null, which is harmless because the test body is then not run.
class OwnNetwork : public ::testing::Test {
protected:
    std::unique_ptr<App> app;

    void SetUp() override {
        if (!full())
            GTEST_SKIP() << "no network namespace at this level";
        ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
        ::setenv("TOVRIN_DEV", "1", 1);
        // Built after both variables are set, so its constructor and whatever it starts find them
        // in place.
        app = std::make_unique<App>();
    }

    // Each name gets its own project folder. The id is returned even when agent_start fails, since
    // EXPECT records the failure and lets the test go on.
    std::string start(const std::string& name) {
        const fs::path dir = home / "projects" / ("net-" + name);
        fs::create_directories(dir);
        const std::string id = app->register_dir(dir);
        auto started = app->invoke("agent_start", app->args({{"id", id}}));
        EXPECT_TRUE(started) << (started ? "" : started.error());
        return id;
    }
    void stop(const std::string& id) { app->invoke("agent_stop", app->args({{"id", id}})); }

    // A failed call is recorded and gives an empty string, so a test that wants some text to be
    // absent must also look for text that is present.
    std::string exec(const std::string& id, const std::string& cmd) {
        auto r = app->invoke(
            "agent_call",
            app->args(
                {{"id", id}, {"req", {{"op", "exec"}, {"cmd", cmd}, {"timeout_ms", 120000}}}}));
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? json::parse(r->data).value("out", "") : "";
    }
};

TEST_F(OwnNetwork, TheHostsLoopbackAndOtherRunnersAreOutOfReach) {
    const fs::path served = home / "user-service";
    write_text(served / "f.txt", "user-service\n");
    Background v4(http_server(18401, "127.0.0.1", served));
    Background v6(http_server(18402, "::1", served));
    // Both servers must answer on the host first, or silence inside the runner would prove
    // nothing.
    ASSERT_TRUE(answers("http://127.0.0.1:18401/f.txt", "user-service", 5s));
    ASSERT_TRUE(answers("http://[::1]:18402/f.txt", "user-service", 5s));
    const std::string other = start("other");
    // o.txt is written first, into the directory the server then serves. setsid and the trailing &
    // let the command return while the server runs on.
    exec(other, "echo other-runner > o.txt; setsid " + http_server(18403, "127.0.0.1", ".") +
                    " < /dev/null &");
    ASSERT_TRUE(answers("http://127.0.0.1:18403/o.txt", "other-runner", 5s))
        << "the other runner's server, forwarded to the host";
    const std::string id = start("reacher");
    const std::string out = exec(id, "for u in http://127.0.0.1:18401/f.txt "
                                     "http://[::1]:18402/f.txt http://localhost:18401/f.txt "
                                     "http://127.0.0.1:18403/o.txt http://192.0.2.1:18401/f.txt; "
                                     "do curl -s -m 2 $u; done; echo done");
    EXPECT_EQ(out.find("user-service"), std::string::npos) << out;
    EXPECT_EQ(out.find("other-runner"), std::string::npos) << out;
    // Shows that the loop ran to its end; without it an exec that failed would satisfy both
    // absence checks above.
    EXPECT_NE(out.find("done"), std::string::npos) << out;
    stop(id);
    stop(other);
}

TEST_F(OwnNetwork, TheOutsideByNameAndTheHostsLoopbackProxyAreReached) {
    write_text(outside / "hello.txt", "from-outside\n");
    const std::string proxy_script =
        "import http.server as h\n"
        "class P(h.BaseHTTPRequestHandler):\n"
        "    def do_GET(self):\n"
        "        self.send_response(200); self.end_headers(); self.wfile.write(b'via-proxy ' + "
        "self.path.encode())\n"
        "    def log_message(self, *a): pass\n"
        "h.HTTPServer(('127.0.0.1', 18410), P).serve_forever()\n";
    write_text(home / "proxy.py", proxy_script);
    Background proxy("python3 '" + (home / "proxy.py").string() + "'");
    ASSERT_TRUE(answers("http://127.0.0.1:18410/x", "via-proxy", 5s));
    ::setenv("http_proxy", "http://127.0.0.1:18410", 1);
    // http_proxy is set only while the runner starts, so commands run later on the host are not
    // sent through the proxy.
    const std::string id = start("outward");
    ::unsetenv("http_proxy");
    // --noproxy '*' keeps the first two cases off the proxy, so they test the direct way out and
    // name resolution.
    struct Case {
        const char* what;
        std::string cmd, expect;
    } const cases[] = {
        {"the test host by address", "curl -s --noproxy '*' http://198.51.100.1:8080/hello.txt",
         "from-outside"},
        {"the test host by name through the loopback resolver",
         "curl -s --noproxy '*' http://outside.test:8080/hello.txt", "from-outside"},
        {"the proxy on the host's loopback through the variables",
         "echo $http_proxy; curl -s http://proxied.invalid/page",
         "via-proxy http://proxied.invalid/page"},
    };
    for (const auto& c : cases) {
        const std::string out = exec(id, c.cmd);
        EXPECT_NE(out.find(c.expect), std::string::npos) << c.what << ": " << out;
    }
    // The runner's commands see the loopback address unchanged, not rewritten to another one.
    EXPECT_NE(exec(id, "echo $http_proxy").find("http://127.0.0.1:18410"), std::string::npos);
    stop(id);
}

TEST_F(OwnNetwork, TheAgentsServersAreOnTheHostsLocalhostUntilTheRunnerStops) {
    // The host holds port 18423 before the runner starts, and its agent.txt differs from the
    // runner's, so the text tells which server answered.
    const fs::path taken = home / "taken";
    write_text(taken / "agent.txt", "host-owned\n");
    Background host(http_server(18423, "127.0.0.1", taken));
    ASSERT_TRUE(answers("http://127.0.0.1:18423/agent.txt", "host-owned", 5s));
    const std::string id = start("servers");
    struct Case {
        const char* what;
        const char* bind;
        uint16_t port;
        const char* host_sees; // nullptr: nothing
    } const cases[] = {
        {"on 127.0.0.1", "127.0.0.1", 18420, "agent-server"},
        {"on ::1", "::1", 18421, "agent-server"},
        {"on every address", "0.0.0.0", 18422, "agent-server"},
        {"on a port the host's server has", "127.0.0.1", 18423, "host-owned"},
        {"on the app's own dev port", "127.0.0.1", 3100, nullptr},
    };
    // All the servers inside serve this one file, each started in the background from its own
    // subshell.
    std::string cmd = "echo agent-server > agent.txt";
    for (const auto& c : cases)
        cmd += "; (setsid " + http_server(c.port, c.bind, ".") + " < /dev/null &)";
    exec(id, cmd);
    for (const auto& c : cases) {
        const std::string url = "http://localhost:" + std::to_string(c.port) + "/agent.txt";
        if (c.host_sees) {
            EXPECT_TRUE(answers(url, c.host_sees, 5s)) << c.what << ": " << curl(url);
        } else {
            // Silence cannot be polled for: the pause gives an unwanted forward time to appear
            // before the single look.
            std::this_thread::sleep_for(1s);
            EXPECT_EQ(curl(url), "") << c.what;
        }
    }
    EXPECT_TRUE(answers("http://localhost:18423/agent.txt", "host-owned", 1s))
        << "the host's server keeps its port";
    // Proves that the search finds a live stack, which gives the empty result after the stop its
    // meaning.
    EXPECT_FALSE(stacks_under(::getpid()).empty());
    stop(id);
    // Port 18423 is left out because the host's own server still answers there, and 3100 was
    // silent all along. Nothing is polled: the ports must be closed by the time agent_stop
    // returns.
    for (const auto& c : cases) {
        if (c.host_sees && std::string(c.host_sees) == "agent-server") {
            const std::string url = "http://localhost:" + std::to_string(c.port) + "/agent.txt";
            EXPECT_EQ(curl(url), "") << c.what << ": still forwarded after the stop";
        }
    }
    EXPECT_TRUE(stacks_under(::getpid()).empty());
}

TEST_F(OwnNetwork, RealWorkOverTheNetwork) {
    const std::string o = outside.string();
    // Lays out three package sources that a plain file server can deliver. update-server-info
    // writes the lists git needs to clone without a smart server; HEAD is pointed at master
    // whatever branch name git init chose; the tarball's SHA-1 goes into the npm document, where
    // npm checks it. The leading rm -rf clears what an earlier run left.
    const std::string setup =
        "set -e; cd '" + o +
        "'; rm -rf repo.git seed simple files npm; git init -q --bare repo.git; "
        "git clone -q repo.git seed 2>/dev/null; cd seed; echo cloned > README; git add README; "
        "git -c user.name=t -c user.email=t@t commit -qm init; git push -q origin HEAD:master; "
        "cd ..; git -C repo.git symbolic-ref HEAD refs/heads/master; "
        "git -C repo.git update-server-info; mkdir -p simple/tovpkg files npm/p/package; "
        "python3 -c \"import zipfile; z=zipfile.ZipFile('files/tovpkg-1.0-py3-none-any.whl','w'); "
        "z.writestr('tovpkg.py','X=42\\n'); "
        "z.writestr('tovpkg-1.0.dist-info/METADATA','Metadata-Version: 2.1\\nName: "
        "tovpkg\\nVersion: 1.0\\n'); "
        "z.writestr('tovpkg-1.0.dist-info/WHEEL','Wheel-Version: 1.0\\nGenerator: "
        "t\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n'); "
        "z.writestr('tovpkg-1.0.dist-info/RECORD','')\"; "
        "echo '<a "
        "href=\"../../files/tovpkg-1.0-py3-none-any.whl\">tovpkg-1.0-py3-none-any.whl</a>' "
        "> simple/tovpkg/index.html; "
        "echo '{\"name\":\"tovnpm\",\"version\":\"1.0.0\",\"main\":\"index.js\"}' > "
        "npm/p/package/package.json; "
        "echo 'module.exports = \"npm-installed\";' > npm/p/package/index.js; "
        "tar -czf npm/tovnpm-1.0.0.tgz -C npm/p package; "
        "sum=$(sha1sum npm/tovnpm-1.0.0.tgz | cut -d' ' -f1); "
        "printf '{\"name\":\"tovnpm\",\"dist-tags\":{\"latest\":\"1.0.0\"},\"versions\":{\"1.0.0\":"
        "{\"name\":\"tovnpm\",\"version\":\"1.0.0\",\"main\":\"index.js\",\"dist\":{\"tarball\":"
        "\"http://outside.test:8080/npm/tovnpm-1.0.0.tgz\",\"shasum\":\"%s\"}}}}' \"$sum\" > "
        "npm/tovnpm";
    ASSERT_EQ(std::system(setup.c_str()), 0);
    const std::string id = start("work");
    // The expected texts come from content made for this test, so they show that the fetched code
    // really ran: X=42 in tovpkg.py becomes "pip 42".
    struct Case {
        const char* what;
        std::string cmd, expect;
    } const cases[] = {
        {"git clone over http", "git clone -q http://outside.test:8080/repo.git c && cat c/README",
         "cloned"},
        {"pip install from the test host's index",
         "python3 -m venv v && v/bin/pip install -q --no-cache-dir --trusted-host outside.test "
         "--index-url http://outside.test:8080/simple/ tovpkg && v/bin/python -c "
         "'import tovpkg; print(\"pip\", tovpkg.X)'",
         "pip 42"},
        {"npm install from the registry stand-in",
         "mkdir -p n && cd n && npm install -s --no-audit --no-fund "
         "--registry http://outside.test:8080/npm/ tovnpm && node -e "
         "'console.log(require(\"tovnpm\"))'",
         "npm-installed"},
        {"a server and its client inside",
         "echo inner > i.txt; " + http_server(18430, "127.0.0.1", ".") +
             " & for i in $(seq 50); do curl -s 127.0.0.1:18430/i.txt && break; sleep 0.1; "
             "done; kill $!",
         "inner"},
    };
    for (const auto& c : cases) {
        // Error output of a case's last command joins the text, so a failure message can show it.
        const std::string out = exec(id, c.cmd + " 2>&1");
        EXPECT_NE(out.find(c.expect), std::string::npos) << c.what << ": " << out;
    }
    stop(id);
}

// The app killed: a child process of this binary plays it.
TEST(OwnNetworkApp, SigkillOfTheAppEndsTheStack) {
    if (!full())
        GTEST_SKIP() << "no network namespace at this level";
    // Goes on the child's command line, where processes_with looks for it. With pid 12345 it is
    // "987630345".
    const std::string marker = "987630" + std::to_string(::getpid() % 1000);
    // The path is resolved in the spawned child before its exec, when it still names this test
    // binary.
    std::vector<std::string> argv = {"/proc/self/exe", "--play-app", marker};
    std::vector<char*> c;
    for (auto& a : argv)
        c.push_back(a.data());
    c.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, c[0], nullptr, nullptr, c.data(), environ), 0);
    // Gathered while the app lives: once it is dead its orphans get another parent, and
    // stacks_under could no longer trace them to pid.
    std::vector<pid_t> stacks;
    // Waits for two processes carrying the marker and at least one stack, for at most 500 rounds
    // of 20 ms.
    for (int i = 0; i < 500 && (processes_with(marker).size() < 2 || stacks.empty()); ++i) {
        stacks = stacks_under(pid);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(stacks.empty()) << "the played app's pasta";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // A zombie counts as ended, as does '?', which process_state gives for a process that is gone.
    auto alive = [&stacks] {
        return std::ranges::any_of(stacks, [](pid_t p) {
            const char s = process_state(p);
            return s != '?' && s != 'Z';
        });
    };
    // The stack has 100 rounds of 20 ms, about two seconds, to end after the app.
    for (int i = 0; i < 100 && alive(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(alive());
}

// Where the stack cannot run, or is refused on purpose: the shared network, said in the log
// and in the panel. A child of this binary plays the app, the stack hidden from it.
TEST(NetworkFallback, TheSharedNetworkIsSaidInTheLogAndThePanel) {
    if (!full())
        GTEST_SKIP() << "no network namespace at this level";
    // Resolved here because inside the wrapper's shell /proc/self/exe would name another program.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The wrappers cover pasta with /dev/null or /dev/net with an empty tmpfs, for the child only.
    // Those two reasons stop after the colon, so the wording that follows is left open.
    struct Case {
        const char* what;
        std::string wrapper, reason;
    } const cases[] = {
        {"asked for", "env TOVRIN_AGENT_SHARED_NET=1", "(TOVRIN_AGENT_SHARED_NET=1)"},
        {"pasta missing", "bwrap --dev-bind / / --ro-bind /dev/null $(realpath /usr/bin/pasta) --",
         "(/usr/bin/pasta: "},
        {"no tun device", "bwrap --dev-bind / / --tmpfs /dev/net --", "(/dev/net/tun: "},
    };
    for (const auto& c : cases) {
        // Both streams are caught, so the log line and the printed note can be sought in one text.
        const std::string out = shell(c.wrapper + " '" + self + "' --play-start 2>&1");
        EXPECT_NE(out.find("runner bridge: shared network " + c.reason), std::string::npos)
            << c.what << ": " << out;
        EXPECT_NE(out.find("note: агент работает без отдельной сети"), std::string::npos)
            << c.what << ": " << out;
    }
}

} // namespace

// As the app: starts a runner, prints the panel's note for it, stops it.
int play_start() {
    const fs::path dir = home / "projects" / "fallback";
    fs::create_directories(dir);
    ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
    App app;
    const std::string id = app.register_dir(dir);
    auto started = app.invoke("agent_start", app.args({{"id", id}}));
    if (!started) {
        std::printf("start failed: %s\n", started.error().c_str());
        return 1;
    }
    // Without a level no note is printed, and NetworkFallback fails for want of the line.
    if (auto level = runner_confinement(app.agent, id))
        std::printf("note: %s\n", std::string(runner_note(*level)).c_str());
    app.invoke("agent_stop", app.args({{"id", id}}));
    return 0;
}
