// Runner lifecycle, call relay, clips and task folders, with fake and real runners.
#include "agent/agent_state.hpp"
#include "agent/download.hpp"
#include "agent/forget_folders.hpp"
#include "agent/workdir.hpp"
#include "app_fixture.hpp"
#include "http_server.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class Agent : public ::testing::Test {
protected:
    TempDir dir;
    fs::path root = dir / "proj";
    std::unique_ptr<App> app;
    std::string id;

    void SetUp() override {
        ::setenv("TOVRIN_DEV", "1", 1); // nothing to download from: tool fetches fail fast
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("TOVRIN_BRIDGE_BIN", FAKE_RUNNER_BIN, 1);
        ::unsetenv("FAKE_RUNNER");
        fs::create_directories(root);
        app = std::make_unique<App>();
        id = app->register_dir(root);
    }
    commands::Outcome start(const std::string& folder) {
        return app->invoke("agent_start", app->args({{"id", folder}}));
    }
    json call(const std::string& folder, json req) {
        auto r = app->invoke("agent_call", app->args({{"id", folder}, {"req", req}}));
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? json::parse(r->data) : json();
    }
    std::shared_ptr<std::promise<commands::Outcome>> call_async(const std::string& folder,
                                                                json req) {
        return app->start(
            commands::Invocation{"agent_call", app->args({{"id", folder}, {"req", req}}), {}});
    }
    pid_t runner_pid(const std::string& folder) {
        std::lock_guard g(app->agent.runners_lock);
        return app->agent.runners.at(folder)->pid();
    }
};

json parse(const commands::Outcome& o) {
    return json::parse(o.value().data);
}

// A runner's pid as the app sees it: inside its pid namespace it has another.
std::vector<pid_t> processes_of(const fs::path& exe, const fs::path& cwd) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code a, b;
        if (fs::read_symlink(e.path() / "exe", a) == fs::canonical(exe) &&
            fs::read_symlink(e.path() / "cwd", b) == cwd)
            out.push_back(std::stoi(name));
    }
    return out;
}

} // namespace

TEST_F(Agent, StartCallStop) {
    auto started = start(id);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->data, "{\"ready\":true,\"shell\":\"fake-sh\",\"cores\":" +
                                 std::to_string(count_processors()) + "}");
    // The page's own "id" is replaced by the relay's number: {"op":"x","id":"page-id"} reaches the
    // runner as {"id":"r0","op":"x"}.
    auto a = call(id, {{"op", "x"}, {"id", "page-id"}});
    EXPECT_EQ(a["id"], "r0");
    EXPECT_EQ(a["req"], (json{{"id", "r0"}, {"op", "x"}}));
    EXPECT_EQ(a["argv"], (json{"bridge", root.string()}));
    EXPECT_EQ(a["cwd"], root.string());
    EXPECT_EQ(a["env"]["TOVRIN_NO_UPDATE_CHECK"], "1");
    EXPECT_EQ(a["env"]["TOVRIN_NO_AUTOUPDATE"], "1");
    // A null request is sent as an object that holds nothing but the id.
    EXPECT_EQ(call(id, nullptr)["req"], (json{{"id", "r1"}}));
    EXPECT_EQ(app->invoke("agent_call", app->args({{"id", id}, {"req", 5}})).error(),
              "request must be a JSON object or null");
    EXPECT_EQ(app->invoke("agent_stop", app->args({{"id", id}}))->data, "null");
    EXPECT_EQ(app->invoke("agent_call", app->args({{"id", id}, {"req", nullptr}})).error(),
              "agent not started");
    // Numbers were used up by the failed calls too.
    ASSERT_TRUE(start(id));
    // r0 and r1 were answered, r2 went to the request 5 and r3 to the call after the stop; the
    // count carries on over a restart, so this one is r4.
    EXPECT_EQ(call(id, nullptr)["id"], "r4");
    // Stopping a folder that has no runner is answered like any other stop, not with an error.
    EXPECT_EQ(app->invoke("agent_stop", app->args({{"id", "never"}}))->data, "null");
}

TEST_F(Agent, StartErrors) {
    EXPECT_EQ(start("nope").error(), "unknown folder");
    fs::remove(root);
    // The folder is still registered, only its directory is gone, hence a different error from
    // that of an unknown id.
    EXPECT_EQ(start(id).error(), "missing");
    // Put back so that the next start gets past the directory check and fails at the launch
    // itself.
    fs::create_directory(root);
    ::setenv("TOVRIN_BRIDGE_BIN", (dir / "no-runner").c_str(), 1);
    auto r = start(id);
    ASSERT_FALSE(r);
    // rfind with position 0 tests for a prefix; the text after it is left open.
    EXPECT_EQ(r.error().rfind("не удалось запустить tovrin: ", 0), 0u) << r.error();
}

TEST_F(Agent, HomeAndItsHiddenFoldersAreRefusedTheDefaultClipsFolderIsNot) {
    const std::string refused = "не удалось запустить tovrin: агенту нужна папка проекта, а не "
                                "домашняя или системная папка";
    fs::create_directories(dir / "home" / ".config" / "x");
    for (const fs::path& folder : {dir / "home", dir / "home" / ".config" / "x", dir.path()}) {
        const std::string folder_id = app->register_dir(folder);
        EXPECT_EQ(start(folder_id).error(), refused) << folder;
        EXPECT_EQ(app->invoke("agent_clips_start", app->args({{"id", folder_id}})).error(), refused)
            << folder;
    }
    auto clips = app->invoke("agent_clips_start", app->args());
    ASSERT_TRUE(clips) << clips.error();
    EXPECT_EQ(parse(clips)["root"], (dir / "home" / "Tovrin" / "Нарезки").string());
}

TEST_F(Agent, AliveRunnerKeptExitedReplaced) {
    ASSERT_TRUE(start(id));
    pid_t first = runner_pid(id);
    auto again = start(id);
    // A start that finds its runner alive launches nothing and reports an empty shell; the
    // unchanged pid below confirms it.
    EXPECT_EQ(parse(again)["shell"], "");
    EXPECT_EQ(runner_pid(id), first);
    ::kill(first, SIGKILL);
    // SIGKILL takes effect asynchronously. Waits up to 100 × 10 ms = 1 s, since a start that still
    // saw the old process alive would keep it.
    for (int i = 0; i < 100 && runner_alive(*app->agent.runners.at(id)); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(parse(start(id))["shell"], "fake-sh");
    EXPECT_NE(runner_pid(id), first);
}

TEST_F(Agent, CallToExitedRunnerIsAgentStopped) {
    ASSERT_TRUE(start(id));
    ::kill(runner_pid(id), SIGKILL);
    for (int i = 0; i < 500 && runner_alive(*app->agent.runners.at(id)); ++i)
        std::this_thread::sleep_for(10ms);
    auto r = app->invoke("agent_call", app->args({{"id", id}, {"req", nullptr}}));
    // Differs from "agent not started": the exited runner is still in the map, as no stop has
    // removed it.
    EXPECT_EQ(r.error(), "agent stopped");
}

TEST_F(Agent, CallsRacingARunnersExitAreAnsweredOnce) {
    // The runner exits on the first request; the calls behind it race its output's end.
    ::setenv("FAKE_RUNNER", "die", 1);
    // Calls go on until a write finds the pipe closed.
    constexpr int runners = 100;
    std::vector<std::shared_ptr<std::atomic<int>>> answers;
    for (int r = 0; r < runners; ++r) {
        auto launched = launch_runner("port", FAKE_RUNNER_BIN, "bridge", root.string(), {}, {}, {});
        ASSERT_TRUE(launched) << launched.error();
        for (int c = 0; c < 1000000; ++c) {
            auto count = std::make_shared<std::atomic<int>>(0);
            answers.push_back(count);
            auto sent = relay_call(*launched->runner, "r" + std::to_string(c), json::object(),
                                   [count](std::optional<json>) { ++*count; });
            if (!sent) {
                ++*count;
                break;
            }
        }
        terminate_runner(std::move(launched->runner));
    }
    auto settled = [&] {
        return std::all_of(answers.begin(), answers.end(), [](auto& a) { return *a >= 1; });
    };
    for (int i = 0; i < 300 && !settled(); ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms); // a second answer would come soon after the first
    int once = 0;
    for (auto& a : answers)
        once += *a == 1;
    EXPECT_EQ(once, static_cast<int>(answers.size()));
}

TEST_F(Agent, MisbehavingRunners) {
    ::setenv("FAKE_RUNNER", "plain", 1);
    EXPECT_EQ(start(id).error(), "tovrin не ответил");
    // The process is left running, with our pipe ends closed.
    auto plain = processes_of(FAKE_RUNNER_BIN, root);
    ASSERT_EQ(plain.size(), 1u);
    ::kill(plain[0], SIGKILL);

    ::setenv("FAKE_RUNNER", "noshell", 1);
    EXPECT_EQ(parse(start(id))["shell"], "");
    app->invoke("agent_stop", app->args({{"id", id}}));

    ::setenv("FAKE_RUNNER", "reverse", 1);
    ASSERT_TRUE(start(id));
    auto a = call_async(id, {{"n", 1}});
    auto b = call_async(id, {{"n", 2}});
    auto ra = parse(a->get_future().get()), rb = parse(b->get_future().get());
    EXPECT_EQ(ra["req"]["n"], 1);
    EXPECT_EQ(rb["req"]["n"], 2);
    EXPECT_NE(ra["id"], rb["id"]);
    app->invoke("agent_stop", app->args({{"id", id}}));

    ::setenv("FAKE_RUNNER", "numeric", 1);
    ASSERT_TRUE(start(id));
    auto waiting = call_async(id, nullptr);
    auto fut = waiting->get_future();
    EXPECT_EQ(fut.wait_for(300ms), std::future_status::timeout);
    app->invoke("agent_stop", app->args({{"id", id}}));
    EXPECT_EQ(parse(fut.get()), stopped_answer());
}

TEST_F(Agent, RunnerThatDoesNotReadHoldsUpNobody) {
    ::setenv("FAKE_RUNNER", "noread", 1);
    ASSERT_TRUE(start(id));
    const std::string payload(8192, 'p');
    std::vector<std::shared_ptr<std::promise<commands::Outcome>>> calls;
    // 50 lines of 8 KiB do not fit in a pipe; the callers are not held up.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i)
        calls.push_back(call_async(id, {{"data", payload}}));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_EQ(app->invoke("agent_stop", app->args({{"id", id}}))->data, "null");
    for (auto& c : calls)
        EXPECT_EQ(parse(c->get_future().get()), stopped_answer());
}

TEST_F(Agent, RunnerDyingWithCallsWaiting) {
    ::setenv("FAKE_RUNNER", "die", 1);
    ASSERT_TRUE(start(id));
    // The fake exits after reading the request, so it is the end of its output that has to release
    // the caller.
    EXPECT_EQ(call(id, nullptr), stopped_answer());
}

TEST_F(Agent, NonUtf8LineStopsTheReader) {
    ::setenv("FAKE_RUNNER", "badutf8", 1);
    ASSERT_TRUE(start(id));
    // The fake puts the byte 0xFF into its answer, which no UTF-8 text can contain.
    EXPECT_EQ(call(id, nullptr), stopped_answer());
    // The process lives on; later calls are answered at once instead of hanging.
    EXPECT_TRUE(runner_alive(*app->agent.runners.at(id)));
    EXPECT_EQ(call(id, nullptr), stopped_answer());
}

TEST_F(Agent, GitBashAndFfmpegFromPath) {
    // Has no routes and is there to record paths: an empty list at the end shows that tools found
    // on PATH cause no download requests.
    HttpServer http(3100);
    http.start();
    fs::path tools = dir / "tools";
    write_text(tools / "ffmpeg", "#!/bin/sh\n");
    write_text(tools / "bash", "#!/bin/sh\n");
    // write_text creates plain files; the execute bits make these two usable as programs.
    fs::permissions(tools / "ffmpeg", fs::perms(0755));
    fs::permissions(tools / "bash", fs::perms(0755));
    ::setenv("PATH", (tools.string() + ":/usr/bin:/bin").c_str(), 1);
    ASSERT_TRUE(start(id));
    auto a = call(id, nullptr);
    EXPECT_EQ(a["env"]["TOVRIN_GIT_BASH_PATH"], (tools / "bash").string());
    // ffmpeg already lies on PATH, so no directory is put in front of it.
    EXPECT_EQ(a["env"]["PATH"], tools.string() + ":/usr/bin:/bin");
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(Agent, CountProcessors) {
    // Zero and negative counts are raised to 1, so the reported number of cores is at least one.
    EXPECT_EQ(count_processors(0), 1u);
    EXPECT_EQ(count_processors(-1), 1u);
    EXPECT_EQ(count_processors(8), 8u);
}

TEST(RunnerEnvironment, PathRule) {
    std::vector<std::string> env = {"A=1", "PATH=/usr/bin:/bin", "TOVRIN_GIT_BASH_PATH=old"};
    // The tool directory goes in front of the existing PATH, the old Git Bash value is replaced
    // rather than doubled, and the extra variables come last.
    auto out = runner_environment(env, {"/t/ffmpeg"}, "/bin/bash", {{"TOVRIN_FONTS", "/f"}});
    EXPECT_EQ(out, (std::vector<std::string>{
                       "A=1", "PATH=/t/ffmpeg:/usr/bin:/bin", "TOVRIN_GIT_BASH_PATH=/bin/bash",
                       "TOVRIN_NO_UPDATE_CHECK=1", "TOVRIN_NO_AUTOUPDATE=1", "TOVRIN_FONTS=/f"}));
    EXPECT_EQ(runner_environment(env, {}, std::nullopt, {})[1], "PATH=/usr/bin:/bin");
    // A colon separates PATH entries, so "/a:b" would be read as two directories; it is left out
    // and PATH stays as it was. A directory with a double quote is left out too.
    EXPECT_EQ(runner_environment(env, {"/a:b"}, std::nullopt, {})[1], "PATH=/usr/bin:/bin");
    EXPECT_EQ(runner_environment(env, {"/a\"b"}, std::nullopt, {})[1], "PATH=/usr/bin:/bin");
    // With no PATH to extend, one is appended after "A=1" and the two update switches, which makes
    // its index 3.
    EXPECT_EQ(runner_environment({"A=1"}, {"/t"}, std::nullopt, {})[3], "PATH=/t");
}

TEST_F(Agent, RealRunnerEndToEnd) {
    ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
    auto started = start(id);
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(parse(started)["shell"].get<std::string>().empty());
    EXPECT_EQ(call(id, {{"op", "exec"}, {"cmd", "echo hi"}})["out"], "hi\n");
    EXPECT_EQ(call(id, {{"op", "exec"}, {"cmd", "pwd"}})["out"], root.string() + "\n");
    auto slow = call_async(id, {{"op", "exec"}, {"cmd", "sleep 2; echo slow"}});
    auto fast = call_async(id, {{"op", "exec"}, {"cmd", "echo fast"}});
    auto slow_answer = slow->get_future();
    EXPECT_EQ(parse(fast->get_future().get())["out"], "fast\n");
    EXPECT_EQ(slow_answer.wait_for(0ms), std::future_status::timeout); // answered by id, not order
    EXPECT_EQ(parse(slow_answer.get())["out"], "slow\n");
    // Started by root (as CI runs), the sandbox keeps no capability to undo its mounts with.
    EXPECT_EQ(call(id, {{"op", "exec"}, {"cmd", "grep CapEff /proc/self/status"}})["out"],
              "CapEff:\t0000000000000000\n");
}

TEST_F(Agent, ClipsRunner) {
    EXPECT_EQ(app->invoke("agent_clips_call", app->args({{"req", nullptr}})).error(),
              "clips not started");
    EXPECT_EQ(app->invoke("agent_clips_stop", app->args())->data, "null");
    auto first = app->invoke("agent_clips_start", app->args());
    ASSERT_TRUE(first) << first.error();
    auto second = app->invoke("agent_clips_start", app->args({{"id", nullptr}}));
    auto f = parse(first), s = parse(second);
    EXPECT_EQ(f["id"], s["id"]);
    EXPECT_EQ(f["root"], (dir / "home" / "Tovrin" / "Нарезки").string());
    EXPECT_EQ(first->data.rfind("{\"ready\":true,\"id\":", 0), 0u);
    // Started for the default folder; asking for another folder starts nothing new.
    auto other = parse(app->invoke("agent_clips_start", app->args({{"id", id}})));
    EXPECT_EQ(other["id"], id);
    EXPECT_EQ(other["root"], root.string());
    auto answer = json::parse(app->invoke("agent_clips_call", app->args({{"req", nullptr}}))->data);
    EXPECT_EQ(answer["id"], "c1"); // the refused call before the start used c0
    EXPECT_EQ(answer["argv"][0], "clips");
    EXPECT_EQ(answer["cwd"], f["root"]);
    ::setenv("FAKE_RUNNER", "silent", 1);
    app->invoke("agent_clips_stop", app->args());
    ASSERT_TRUE(app->invoke("agent_clips_start", app->args()));
    auto waiting =
        app->start(commands::Invocation{"agent_clips_call", app->args({{"req", nullptr}}), {}});
    std::this_thread::sleep_for(100ms);
    app->invoke("agent_clips_stop", app->args());
    EXPECT_EQ(parse(waiting->get_future().get()), stopped_answer());
}

TEST(Workdir, CleanName) {
    // Spaces and dots are trimmed at both ends, separators, reserved and control characters each
    // become "_", and a name with nothing left becomes "Задача". U+0085, the bytes C2 85, is one
    // control character and so gives one underscore.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Отчёт за май", "Отчёт за май"},
        {" . . ", "Задача"},
        {"...", "Задача"},
        {"", "Задача"},
        {"a/b\\c:d", "a_b_c_d"},
        {"*?\"<>|", "______"},
        {"x\ty", "x_y"},
        {"  ..hidden  ", "hidden"},
        {std::string(70, 'z'), std::string(60, 'z')},
        {"\xC2\x85tail", "_tail"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_task_name(c.in), c.out) << c.in;
    std::string cyr;
    for (int i = 0; i < 70; ++i)
        cyr += "ж";
    std::string want;
    for (int i = 0; i < 60; ++i)
        want += "ж";
    // The limit of 60 counts characters, not bytes: "ж" takes two bytes, so the result is 120
    // bytes long, and a byte limit would have kept 30 letters.
    EXPECT_EQ(clean_task_name(cyr), want);
}

TEST_F(Agent, WorkdirCandidates) {
    fs::path downloads = dir / "home" / "Downloads" / "Tovrin";
    auto make = [&](const std::string& name) {
        return app->invoke("agent_workdir", app->args({{"name", name}}));
    };
    auto first = make("a/b");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(parse(first)["name"], "a_b");
    EXPECT_TRUE(fs::is_directory(downloads / "a_b"));
    // A taken name gets a number, starting at 2.
    EXPECT_EQ(parse(make("a/b"))["name"], "a_b 2");
    write_text(downloads / "a_b 3", "a file counts as taken");
    EXPECT_EQ(parse(make("a/b"))["name"], "a_b 4");
    EXPECT_EQ(first->data.rfind("{\"id\":", 0), 0u);
    // The new folder is registered along the way, so its id can be used at once.
    EXPECT_EQ(app->invoke("folder_check", app->args({{"id", parse(first)["id"]}}))->data,
              "\"granted\"");

    fs::create_directories(downloads / "full");
    // "full" and "full 2" to "full 999" are now all taken, which uses up the candidates.
    for (int n = 2; n <= 999; ++n)
        fs::create_directory(downloads / ("full " + std::to_string(n)));
    EXPECT_EQ(make("full").error(), "слишком много папок с таким названием");
}

TEST_F(Agent, ClipsToolsFromBundles) {
    HttpServer http(3100);
    // An archive without an ffmpeg program in it, to see what the runner is told in that case.
    const std::string ffmpeg_bundle = make_tar_gz({{"readme.txt", "no binary here"}});
    const std::string fonts_bundle = make_tar_gz({{"DejaVuSans.ttf", "font"}});
    // The manifest names each archive with the hash of the exact bytes served below, so both must
    // come from the same string.
    http.serve(
        "/dl/tools/manifest.json",
        json{{"ffmpeg-linux-x64", {{"file", "f.tar.gz"}, {"sha256", sha256_hex(ffmpeg_bundle)}}},
             {"fonts-linux-x64", {{"file", "g.tar.gz"}, {"sha256", sha256_hex(fonts_bundle)}}}}
            .dump());
    http.serve("/dl/tools/f.tar.gz", ffmpeg_bundle);
    http.serve("/dl/tools/g.tar.gz", fonts_bundle);
    http.start();
    ::setenv("PATH", "/usr/bin:/bin", 1);
    ASSERT_TRUE(app->invoke("agent_clips_start", app->args()));
    auto env =
        json::parse(app->invoke("agent_clips_call", app->args({{"req", nullptr}}))->data)["env"];
    const fs::path bin = dir / "data" / "ru.tovrin.app" / "bin";
    // The unpacked directory goes in front of PATH even though it holds only readme.txt, while
    // TOVRIN_FFMPEG stays unset; the fake reports unset variables as null.
    EXPECT_EQ(env["PATH"], (bin / "ffmpeg").string() + ":/usr/bin:/bin");
    EXPECT_TRUE(env["TOVRIN_FFMPEG"].is_null());
    EXPECT_EQ(env["TOVRIN_FONTS"], (bin / "fonts").string());
    EXPECT_TRUE(env["TOVRIN_GIT_BASH_PATH"].is_null());
}

TEST_F(Agent, GitBashBundleWhenNoBashOnPath) {
    HttpServer http(3100);
    const std::string bundle = make_tar_gz({{"bin/bash", "#!/bin/sh\n"}});
    http.serve(
        "/dl/tools/manifest.json",
        json{{"gitbash-linux-x64", {{"file", "g.tar.gz"}, {"sha256", sha256_hex(bundle)}}}}.dump());
    http.serve("/dl/tools/g.tar.gz", bundle);
    http.start();
    // An empty directory as the whole PATH guarantees that no bash is found there, which leaves
    // the bundle.
    fs::create_directories(dir / "empty-path");
    ::setenv("PATH", (dir / "empty-path").c_str(), 1);
    ASSERT_TRUE(start(id));
    auto a = call(id, nullptr);
    EXPECT_EQ(a["env"]["TOVRIN_GIT_BASH_PATH"],
              (dir / "data" / "ru.tovrin.app" / "bin" / "gitbash" / "bin" / "bash").string());
}

TEST_F(Agent, ForgettingAFolderEndsItsRunnersAndNoOthers) {
    fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string other = app->register_dir(elsewhere);
    ASSERT_TRUE(start(id));
    ASSERT_TRUE(start(other));
    ASSERT_TRUE(app->invoke("agent_clips_start", app->args({{"id", id}})));
    const pid_t runner = runner_pid(id);
    pid_t clips;
    {
        std::lock_guard g(app->agent.clips_lock);
        clips = app->agent.clips->pid();
    }
    EXPECT_TRUE(runner_running(app->agent, id));

    forget_folders(app->folders, app->agent, app->runtime, {id});
    for (pid_t pid : {runner, clips}) {
        for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_NE(::kill(pid, 0), 0) << pid; // ended and reaped
    }
    EXPECT_FALSE(runner_running(app->agent, id));
    EXPECT_TRUE(runner_running(app->agent, other));
    EXPECT_EQ(start(id).error(), "unknown folder");
    EXPECT_EQ(app->invoke("folder_check", app->args({{"id", id}}))->data, "\"denied\"");
}
