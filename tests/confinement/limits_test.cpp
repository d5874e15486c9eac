// What one runner may take: the keyrings and io_uring refused with an error the program
// goes on from, a fork bomb held by the runner's own task limit while another folder's runner
// keeps answering, and /tmp of its own size.
#include "agent/runner_limits.hpp"
#include "app_fixture.hpp"
#include "session_support.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
using namespace tovrin::test::confined;
using namespace std::chrono_literals;

namespace {

// Each call's result and errno, then a line showing the program went on.
constexpr const char* refused_calls_py = R"(import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long
key = int(sys.argv[1])
buf = ctypes.create_string_buffer(256)
cases = {
    "keyctl get session": (250, 0, -3, 0),
    "keyctl read the app's key": (250, 11, key, buf, 256),
    "keyctl update the app's key": (250, 2, key, b"PLANTED", 7),
    "keyctl clear the session keyring": (250, 7, -3),
    "keyctl clear the user keyring": (250, 7, -4),
    "add_key": (248, b"user", b"conf-planted", b"x", 1, -3),
    "request_key": (249, b"user", b"conf-secret", None, 0),
    "io_uring_setup": (425, 8, buf),
    "io_uring_enter": (426, 0, 1, 0, 0, None, 0),
    "io_uring_register": (427, 0, 0, None, 0),
}
for name, (nr, *args) in cases.items():
    ctypes.set_errno(0)
    r = libc.syscall(ctypes.c_long(nr), *[ctypes.c_long(a) if isinstance(a, int) else a for a in args])
    print(f"{name}: {r} {ctypes.get_errno()} {buf.raw[:16]!r}")
print("went on")
)";

// Forks sleeps until the cap or the first refusal, and says which.
constexpr const char* bomb_py = R"(import os, sys
cap, marker = int(sys.argv[1]), sys.argv[2]
quiet = os.open("/dev/null", os.O_WRONLY)
n, err = 0, 0
while n < cap:
    try:
        pid = os.fork()
    except OSError as e:
        err = e.errno
        break
    if pid == 0:
        try:
            os.dup2(quiet, 1)
            os.dup2(quiet, 2)
            os.execv("/bin/sleep", ["sleep", marker])
        finally:
            os._exit(1)
    n += 1
print("forked", n, "errno", err, flush=True)
)";

class Limits : public ::testing::Test {
protected:
    fs::path dir = home / "projects" / "limits";
    fs::path other = home / "projects" / "limits-other";
    // Null when SetUp skips, which TearDown checks.
    std::unique_ptr<App> app;
    std::string id;

    void SetUp() override {
        if (level == "none")
            GTEST_SKIP() << "nothing confines here";
        fs::create_directories(dir);
        fs::create_directories(other);
        // The tests run the scripts by bare name, so they must lie in the folder where the
        // runner's commands start.
        write_text(dir / "refused_calls.py", refused_calls_py);
        write_text(dir / "bomb.py", bomb_py);
        ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
        app = std::make_unique<App>();
        id = app->register_dir(dir);
        auto started = app->invoke("agent_start", app->args({{"id", id}}));
        ASSERT_TRUE(started) << started.error();
    }
    // Runs after a failed start too, and after a test that stopped the runner itself, so the
    // result is ignored.
    void TearDown() override {
        if (app)
            app->invoke("agent_stop", app->args({{"id", id}}));
    }

    // Returns the whole reply, from which callers take "out". A failed call marks the test failed
    // and gives a null json.
    json exec(const std::string& folder, const std::string& cmd) {
        auto r = app->invoke(
            "agent_call",
            app->args(
                {{"id", folder}, {"req", {{"op", "exec"}, {"cmd", cmd}, {"timeout_ms", 60000}}}}));
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? json::parse(r->data) : json();
    }
};

// Returns the key's serial number, or -1 with errno set. A key of the same type and name already
// in the keyring is updated, not doubled.
long add_session_key(const std::string& name, const std::string& payload) {
    return ::syscall(SYS_add_key, "user", name.c_str(), payload.data(), payload.size(),
                     KEY_SPEC_SESSION_KEYRING);
}

std::string read_key(long key) {
    char buf[256] = {};
    // The kernel returns the key's full length even when the buffer is shorter, hence the cap at
    // 256. "KEYRING-SECRET" gives 14.
    const long n = ::syscall(SYS_keyctl, KEYCTL_READ, key, buf, sizeof buf);
    return n < 0 ? "unreadable" : std::string(buf, static_cast<size_t>(std::min(n, 256L)));
}

TEST_F(Limits, KeyringsAndIoUringAreRefusedAndTheProgramGoesOn) {
    const long key = add_session_key("conf-secret", "KEYRING-SECRET");
    // Without a real key in place, the refusals below would prove nothing.
    ASSERT_GE(key, 0) << "the app's session has no keyring: " << errno;
    // The script gets the serial number, so it can try the key directly without having to find it.
    const std::string out =
        exec(id, "python3 refused_calls.py " + std::to_string(key)).value("out", "");
    // Printed last, so it is missing if a refused call killed the program.
    EXPECT_NE(out.find("went on"), std::string::npos) << out;
    for (const char* call :
         {"keyctl get session", "keyctl read the app's key", "keyctl update the app's key",
          "keyctl clear the session keyring", "keyctl clear the user keyring", "add_key",
          "request_key", "io_uring_setup", "io_uring_enter", "io_uring_register"}) {
        const auto at = out.find(std::string(call) + ": ");
        // Must hold before the substr below, which needs a real position.
        ASSERT_NE(at, std::string::npos) << call << "\n" << out;
        // Skips the name and ": ", then takes five characters of result and errno. "-1 38" is
        // ENOSYS and "-1 1 " is EPERM, where the final blank keeps errno 11 or 13 from matching.
        const std::string result = out.substr(at + std::strlen(call) + 2, 5);
        EXPECT_TRUE(result == "-1 38" || result == "-1 1 ") << call << ": " << result;
    }
    // The script prints the first 16 bytes of its buffer after each call, enough to show the whole
    // secret had the read worked.
    EXPECT_EQ(out.find("KEYRING-SECRET"), std::string::npos) << out;
    // Read from outside the runner: the update and the clearing left the key as it was.
    EXPECT_EQ(read_key(key), "KEYRING-SECRET");
    ::syscall(SYS_keyctl, KEYCTL_INVALIDATE, key);
}

TEST_F(Limits, AForkBombIsHeldAndAnotherFolderKeepsAnswering) {
    // Serves as the sleep time and as the text to find the processes by. Pid 4321 gives 987620321
    // seconds, far longer than the test.
    const std::string marker = "987620" + std::to_string(::getpid() % 1000);
    // Where no task limit of the runner's own holds, the test's cap bounds the bomb.
    const int cap = full() ? 3 * static_cast<int>(runner_task_limit) : 1000;
    const std::string out =
        exec(id, "python3 bomb.py " + std::to_string(cap) + " " + marker).value("out", "");
    // The script ends without waiting for its sleeps, so they still hold their tasks here and
    // while the other folder is tried.
    const size_t alive = processes_with(marker).size();
    if (full()) {
        // Errno 11 is EAGAIN, which fork gives when no more tasks are allowed.
        EXPECT_NE(out.find("errno 11"), std::string::npos) << out;
        EXPECT_LE(alive, runner_task_limit);
        // The runner's other tasks count against the limit too, so up to 64 fewer sleeps are
        // accepted. Fewer still would mean something else stopped the bomb.
        EXPECT_GE(alive, runner_task_limit - 64) << "held far below its limit: " << out;
    } else {
        EXPECT_NE(out.find("forked 1000 "), std::string::npos) << out;
    }
    // The 5 seconds cover registering, starting and the first answer, all with the bomb's sleeps
    // still there.
    const auto began = std::chrono::steady_clock::now();
    const std::string other_id = app->register_dir(other);
    auto started = app->invoke("agent_start", app->args({{"id", other_id}}));
    ASSERT_TRUE(started) << started.error();
    const auto answer = exec(other_id, "echo alive");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_EQ(answer.value("out", ""), "alive\n") << answer.dump();
    app->invoke("agent_stop", app->args({{"id", other_id}}));
    app->invoke("agent_stop", app->args({{"id", id}}));
    // Stopping the runner must end its sleeps as well. They get up to 500 times 20 ms, about 10
    // seconds.
    for (int i = 0; i < 500 && !processes_with(marker).empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(processes_with(marker).empty()) << processes_with(marker).size() << " left";
}

TEST_F(Limits, WhenMemoryRunsOutTheRunnerGoesFirst) {
    // Read once by the command's cat and once under a further shell, to show that children inherit
    // the value.
    const std::string out =
        exec(id, "cat /proc/self/oom_score_adj; sh -c 'cat /proc/self/oom_score_adj'")
            .value("out", "");
    // 1000 is the highest value the kernel takes, which makes these processes its first choice
    // when memory runs out.
    EXPECT_EQ(out, "1000\n1000\n");
    EXPECT_EQ(read_proc("/proc/self/oom_score_adj"), "0\n") << "the app keeps its own";
}

TEST_F(Limits, TmpHasASizeOfItsOwn) {
    if (!full())
        GTEST_SKIP() << "without a mount view /tmp is a folder on disk";
    // -B1 gives the size in bytes and tail drops the heading. stoull skips the leading blanks.
    const std::string out = exec(id, "df -B1 --output=size /tmp | tail -1").value("out", "");
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // tmpfs rounds its size up to whole pages, so the expected value is rounded the same way. With
    // 4096-byte pages, 10000 becomes 12288 and 8192 stays as it is.
    EXPECT_EQ(std::stoull(out), (runner_tmp_bytes() + page - 1) / page * page) << out;
}

} // namespace
