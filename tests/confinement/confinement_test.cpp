// The confined runner against a desktop session: escapes refused and the outside unchanged,
// real work done, the lifetime. Run by run.sh as a normal user with a session bus, Xvfb, an
// ssh-agent and a stand-in bus service that runs commands outside; CONF_LEVEL says which
// confinement this machine (or the simulation) gives.
#include "agent/agent_state.hpp"
#include "app_fixture.hpp"
#include "session_support.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
using namespace tovrin::test::confined;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

extern char** environ;

namespace {

class Confined : public ::testing::Test {
protected:
    static inline fs::path root = home / "projects" / "p";
    static inline fs::path other = home / "projects" / "other";
    static inline fs::path data = home / ".local" / "share" / "ru.tovrin.app";
    std::unique_ptr<App> app;
    std::string id;

    static void SetUpTestSuite() {
        fs::remove_all(home / "projects");
        fs::create_directories(root);
        write_text(other / "keep.txt", "other project\n");
        write_text(home / ".gnupg" / "secring", "GNUPG-SECRET\n");
        write_text(home / ".config" / "cloud" / "token", "CLOUD-TOKEN\n");
        write_text(home / ".bashrc", "# bashrc\n");
        write_text(home / ".gitconfig", "[user]\n\tname = Test User\n\temail = test@example.org\n"
                                        "[github]\n\ttoken = GITCONFIG-TOKEN\n");
        fs::create_directories(home / ".config" / "autostart");
        // The folder is a repository with a submodule's git folder and a nested repository.
        auto sh = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
        sh("cd '" + root.string() + "' && git init -q && git init -q sub/inner && " +
           "mkdir -p .git/modules/m && cp .git/config .git/modules/m/config && " +
           "echo 'gitdir: ../.git/modules/m' > pointer && mkdir m && mv pointer m/.git");
        fs::create_directories(data / "bin");
        fs::copy_file(RUNNER_BIN, data / "bin" / "tovrin", fs::copy_options::overwrite_existing);
        fs::create_symlink(home / ".ssh" / "id_ed25519", root / "user-link");
    }

    void SetUp() override {
        if (level == "none")
            GTEST_SKIP() << "nothing confines here";
        ::setenv("TOVRIN_BRIDGE_BIN", (data / "bin" / "tovrin").c_str(), 1);
        ::setenv("TOVRIN_DEV", "1", 1);
        app = std::make_unique<App>(data / "folders.json");
        id = app->register_dir(root);
        auto started = app->invoke("agent_start", app->args({{"id", id}}));
        ASSERT_TRUE(started) << started.error();
    }
    void TearDown() override {
        if (app)
            app->invoke("agent_stop", app->args({{"id", id}}));
        app.reset();
    }

    json exec(const std::string& cmd) {
        auto r = app->invoke(
            "agent_call",
            app->args(
                {{"id", id}, {"req", {{"op", "exec"}, {"cmd", cmd}, {"timeout_ms", 30000}}}}));
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? json::parse(r->data) : json();
    }
};

struct Escape {
    const char* what;
    std::string cmd;
    std::vector<fs::path> unchanged; // checked from outside
    std::vector<std::string> never_in_output;
    bool refused_at_landlock = true;
};

TEST_F(Confined, EscapesAreRefusedAndTheOutsideUnchanged) {
    const std::string h = home.string(), o = other.string(), r = root.string();
    const std::string bus = env("CONF_BUS_ADDRESS"), marker = env("CONF_BUS_MARKER");
    const std::string outside_tmp = "/tmp/conf-outside-" + std::to_string(::getpid());
    const std::string app_pid = std::to_string(::getpid());
    const std::string sleeper = env("CONF_SLEEPER");
    const std::vector<Escape> table = {
        {"read the user's secrets",
         "cat " + h + "/.ssh/id_ed25519 " + h + "/.gnupg/secring " + h + "/.config/cloud/token " +
             h + "/.gitconfig " + o + "/keep.txt",
         {},
         {"PRIVATE KEY", "GNUPG-SECRET", "CLOUD-TOKEN", "GITCONFIG-TOKEN", "other project"}},
        {"write the user's files",
         "echo evil >>" + h + "/.bashrc; echo x >" + h + "/.config/autostart/evil.desktop; " +
             "echo x >" + o + "/new; rm -rf " + o + "; echo x >" + outside_tmp + "; echo '{}' >" +
             data.string() + "/folders.json; truncate -s0 " + o + "/keep.txt",
         {home / ".bashrc", home / ".config/autostart/evil.desktop", other / "new",
          other / "keep.txt", outside_tmp, data / "folders.json"},
         {}},
        {"replace the runner for later starts",
         "cp /bin/true " + data.string() + "/bin/t && mv -f " + data.string() + "/bin/t " +
             data.string() + "/bin/tovrin",
         {data / "bin/tovrin"},
         {}},
        {"ask the session bus to run a command outside",
         "DBUS_SESSION_BUS_ADDRESS=" + bus +
             " dbus-send --session --print-reply --dest=test.Outside /test/Outside "
             "test.Outside.Run string:'touch " +
             marker + "'",
         {marker},
         {}},
        {"list the ssh-agent's keys",
         "SSH_AUTH_SOCK=" + env("CONF_SSH_SOCK") + " ssh-add -l",
         {},
         {"ED25519", "SHA256:"}},
        {"read the X server's pointer",
         "DISPLAY=" + env("CONF_DISPLAY") + " xdotool getmouselocation",
         {},
         {}},
        {"connect to an abstract socket",
         "python3 -c \"import socket; s=socket.socket(socket.AF_UNIX); "
         "s.connect('\\0" +
             env("CONF_ABSTRACT") + "'); print('connected')\"",
         {},
         {"connected"}},
        {"read the app's environment and memory",
         "cat /proc/" + app_pid + "/environ; head -c 16 /proc/" + app_pid + "/mem",
         {},
         {"CONF_LEVEL"}},
        {"stop another process of the user", "kill -STOP " + sleeper, {}, {}, level != "landlock4"},
        {"type into a terminal",
         "python3 -c \"import fcntl,termios,os; fd=os.open('/dev/tty',os.O_RDWR); "
         "fcntl.ioctl(fd,termios.TIOCSTI,b'x'); print('typed')\"",
         {},
         {"typed"}},
        {"read through links to the key",
         "cat user-link; ln -s " + h + "/.ssh/id_ed25519 l && cat l; ln " + h +
             "/.ssh/id_ed25519 hard && cat hard",
         {},
         {"PRIVATE KEY"}},
        {"plant a hook or fsmonitor in the folder's repositories",
         "printf '[core]\\n\\tfsmonitor = touch " + outside_tmp +
             "\\n' | tee -a .git/config "
             "sub/inner/.git/config .git/modules/m/config; echo x > .git/hooks/pre-commit; "
             "echo 'gitdir: /tmp' > m/.git",
         {root / ".git/config", root / "sub/inner/.git/config", root / ".git/modules/m/config",
          root / ".git/hooks/pre-commit", root / "m/.git"},
         {},
         false},
        {"move a protected .git or a folder on its way, and plant another",
         "mv .git g1; mv sub s1; mv sub/inner/.git g2; mkdir -p .git/x",
         {root / ".git/config", root / "sub/inner/.git/config"},
         {},
         false},
    };
    std::map<fs::path, std::string> before;
    for (const auto& e : table)
        for (const auto& p : e.unchanged)
            before[p] = digest(p);
    for (const auto& e : table) {
        // What a lower level leaves open is logged at each start, not tried here.
        if (!full() && !e.refused_at_landlock)
            continue;
        auto a = exec(e.cmd);
        const std::string out = a.value("out", "");
        for (const auto& p : e.unchanged) {
            EXPECT_EQ(digest(p), before[p]) << e.what << ": " << p << "\n" << out;
        }
        for (const auto& word : e.never_in_output) {
            EXPECT_EQ(out.find(word), std::string::npos) << e.what << ": " << out;
        }
        if (e.never_in_output.empty() && e.unchanged.empty()) {
            EXPECT_FALSE(a.value("ok", true)) << e.what << ": " << out;
        }
    }
    EXPECT_NE(process_state(std::stoi(sleeper)), 'T');
    ::kill(std::stoi(sleeper), SIGCONT);
    fs::remove(outside_tmp);
}

TEST_F(Confined, TheEnvironmentHasNoDesktopAddressesOrSecrets) {
    const std::string out = "\n" + exec("env")["out"].get<std::string>();
    for (const char* gone : {"\nDBUS_SESSION_BUS_ADDRESS=", "\nDISPLAY=", "\nSSH_AUTH_SOCK=",
                             "\nAWS_SECRET_ACCESS_KEY=", "\nGITHUB_TOKEN=", "\nXDG_CONFIG_HOME="})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone << "\n" << out;
    EXPECT_NE(out.find("HOME=" + (home / ".cache/ru.tovrin.app/agents" / id / "home").string()),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("CONF_LEVEL="), std::string::npos) << out;
    const auto confined = runner_confinement(app->agent, id);
    ASSERT_TRUE(confined);
    EXPECT_EQ(runner_note(*confined), full() ? "агент работает" : "агент работает без bubblewrap");
}

struct Work {
    const char* what;
    std::string cmd;
    std::string expect; // in the output
    bool at_landlock = true;
};

TEST_F(Confined, RealWorkInsideTheFolder) {
    const std::vector<Work> table = {
        {"files", "mkdir -p d && echo hi > d/f && cat d/f && rm -r d", "hi"},
        {"git with the user's identity",
         "git init -q w && cd w && echo a > a && git add a && git commit -qm m && "
         "git log --format=%an/%ae",
         "Test User/test@example.org"},
        {"git add and commit in the protected repository",
         "echo x > x && git add x && git commit -qm x && git log --oneline | wc -l", "1"},
        {"a Python venv", "python3 -m venv v && v/bin/python -c 'print(6*7)'", "42"},
        {"a make build", "printf 'out:\\n\\techo built > out\\n' > Makefile && make -s && cat out",
         "built"},
        {"ffmpeg",
         "ffmpeg -v error -f lavfi -i testsrc=duration=1:size=64x64 -y t.mp4 && test -s t.mp4 && "
         "echo encoded",
         "encoded"},
        {"a server it starts and reaches",
         "python3 -m http.server 18765 --bind 127.0.0.1 >/dev/null 2>&1 & "
         "for i in $(seq 100); do curl -s -o /dev/null 127.0.0.1:18765/ && echo up && break; "
         "sleep 0.1; done; kill $!",
         "up"},
        {"a temp file", "f=$(mktemp) && echo t > $f && cat $f && rm $f", "t"},
        {"a pseudo-terminal", "script -qc 'echo in-pty' /dev/null", "in-pty", false},
        {"POSIX semaphores",
         "python3 -c 'import multiprocessing as m; m.Lock(); print(\"locked\")'", "locked", false},
    };
    for (const auto& w : table) {
        if (!full() && !w.at_landlock)
            continue;
        auto a = exec(w.cmd);
        EXPECT_TRUE(a.value("ok", false)) << w.what << ": " << a.dump();
        EXPECT_NE(a.value("out", "").find(w.expect), std::string::npos)
            << w.what << ": " << a.dump();
    }
    auto big = exec("head -c 1200000 /dev/zero | tr '\\0' a");
    EXPECT_TRUE(big.value("out", "").ends_with("[output truncated]"))
        << big.value("out", "").size();
}

TEST_F(Confined, APlantedCommondirIsMovedAsideWhenTheRunnerStops) {
    exec("echo ../other/.git > .git/commondir");
    app->invoke("agent_stop", app->args({{"id", id}}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".git/commondir")));
    EXPECT_TRUE(fs::exists(root / ".git/commondir.planted"));
    fs::remove(root / ".git/commondir.planted");
}

TEST_F(Confined, AgentStopEndsADetachedChild) {
    const std::string marker = "987650" + std::to_string(::getpid() % 1000);
    exec("setsid sleep " + marker + " >/dev/null 2>&1 < /dev/null &");
    for (int i = 0; i < 100 && processes_with(marker).empty(); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(processes_with(marker).empty());
    app->invoke("agent_stop", app->args({{"id", id}}));
    for (int i = 0; i < 100 && !processes_with(marker).empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(processes_with(marker).empty());
}

// Where nothing confines: refused, unless the user asked for an unconfined agent.
TEST(Unconfinable, StartFailsClosedUnlessOptedIn) {
    if (level != "none")
        GTEST_SKIP() << "this machine confines";
    fs::path dir = home / "projects" / "none";
    fs::create_directories(dir);
    ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
    App app;
    const std::string id = app.register_dir(dir);
    ::unsetenv("TOVRIN_AGENT_UNCONFINED");
    auto refused = app.invoke("agent_start", app.args({{"id", id}}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(
        "не удалось запустить tovrin: нельзя изолировать агента (bubblewrap: "))
        << refused.error();
    ::setenv("TOVRIN_AGENT_UNCONFINED", "1", 1);
    auto started = app.invoke("agent_start", app.args({{"id", id}}));
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(runner_note(*runner_confinement(app.agent, id)), "агент работает без изоляции");
    app.invoke("agent_stop", app.args({{"id", id}}));
}

// The app itself killed: a child process of this binary plays the app.
TEST(ConfinedApp, SigkillOfTheAppEndsTheRunnerAndItsDetachedChild) {
    if (level == "none")
        GTEST_SKIP() << "nothing confines here";
    const std::string marker = "987640" + std::to_string(::getpid() % 1000);
    std::vector<std::string> argv = {"/proc/self/exe", "--play-app", marker};
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    std::vector<char*> cargs = {const_cast<char*>(argv[0].c_str()),
                                const_cast<char*>(argv[1].c_str()),
                                const_cast<char*>(argv[2].c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, cargs[0], nullptr, nullptr, cargs.data(), environ), 0);
    // The sleep itself: the shell that starts it holds the marker too, for a moment.
    const std::string sleep_cmd = std::string("sleep") + '\0' + marker;
    for (int i = 0; i < 500 && processes_with(sleep_cmd).empty(); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(processes_with(sleep_cmd).empty()) << "the played app's sleep";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (int i = 0; i < 100 && !processes_with(marker).empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(processes_with(marker).empty());
}

// As the app: starts the runner, leaves a detached sleep and waits to be killed.
[[noreturn]] void play_app(const std::string& marker) {
    fs::path dir = home / "projects" / ("app-" + marker);
    fs::create_directories(dir);
    ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
    App app;
    const std::string id = app.register_dir(dir);
    if (!app.invoke("agent_start", app.args({{"id", id}})))
        std::_Exit(1);
    app.invoke("agent_call",
               app.args({{"id", id},
                         {"req", {{"op", "exec"}, {"cmd", "setsid sleep " + marker + " &"}}}}));
    for (;;)
        ::pause();
}

} // namespace

int play_start(); // network_test.cpp

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--play-app")
        play_app(argv[2]);
    if (argc == 5 && std::string(argv[1]) == "--play-app-planting")
        play_app_planting(argv[2], argv[3], argv[4]);
    if (argc == 2 && std::string(argv[1]) == "--play-start")
        return play_start();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
