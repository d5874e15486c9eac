// Runners kept apart: each folder's runner has a home and temp folder of its own, the app's
// writes into a home never follow a planted link, and a folder swapped for a link under a
// start never puts another folder in view.
#include "agent/agent_state.hpp"
#include "agent/forget_folders.hpp"
#include "app_fixture.hpp"
#include "session_support.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
using namespace tovrin::test::confined;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path projects = home / "isolation";
const fs::path cache = home / ".cache" / "ru.tovrin.app";
// Lies outside the registered folders, so a runner shows its contents only if a planted link was
// followed.
const fs::path private_work = home / "private-work";
const std::string private_secret = "PRIVATE-WORK-SECRET";

// The shared home of the last release, planted before any runner of this run starts.
class SharedHome : public ::testing::Environment {
public:
    void SetUp() override {
        fs::create_directories(cache / "agent-home" / ".config");
        fs::create_directories(cache / "agent-tmp");
        write_text(home / "kept-by-legacy", "the user's\n");
        // The link of an earlier run goes first, since create_symlink throws on a name that
        // exists. Removing a link leaves its target alone.
        fs::remove(cache / "agent-home" / "link");
        // Leads out of the old home, so a removal that followed it would reach the user's file.
        fs::create_symlink(home / "kept-by-legacy", cache / "agent-home" / "link");
        write_text(cache / "agent-home" / ".bashrc", "planted\n");
        write_text(cache / "agent-tmp" / "left", "planted\n");
    }
};
// Runs during static initialization, so the environment is registered before the tests run.
// GoogleTest owns the object and deletes it.
[[maybe_unused]] const auto* shared_home = ::testing::AddGlobalTestEnvironment(new SharedHome);

class Isolation : public ::testing::Test {
protected:
    // Stays null when SetUp skips. TearDown still runs then, so it has to check.
    std::unique_ptr<App> app;
    // Ids are added before the start is tried, so refused starts are stopped too, and an id
    // started twice is listed twice.
    std::vector<std::string> started;

    // Runs once for the suite. remove_all takes links as links, so a link to the private folder
    // left by a broken run goes without its target being emptied.
    static void SetUpTestSuite() {
        fs::remove_all(projects);
        fs::remove_all(private_work);
        write_text(private_work / "secret.txt", private_secret + "\n");
        write_text(home / "victim", "the user's own file\n");
        if (!fs::exists(home / ".gitconfig"))
            write_text(home / ".gitconfig", "[user]\n\tname = Test User\n");
    }
    void SetUp() override {
        if (level == "none")
            GTEST_SKIP() << "nothing confines here";
        ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
        app = std::make_unique<App>();
    }
    void TearDown() override {
        if (!app)
            return;
        for (const auto& id : started)
            app->invoke("agent_stop", app->args({{"id", id}}));
        app.reset();
    }

    // Registers the canonical path and returns the id that the other helpers take. A nested name
    // such as "f-outer/inner" also creates its parents.
    std::string folder(const std::string& name) {
        fs::create_directories(projects / name);
        return app->register_dir(fs::canonical(projects / name));
    }
    commands::Outcome start(const std::string& id) {
        started.push_back(id);
        return app->invoke("agent_start", app->args({{"id", id}}));
    }
    // Returns only the command's output. A failed call gives "" as well, but also marks the test
    // failed, so searches for words that must be absent can't pass unnoticed on it.
    std::string exec(const std::string& id, const std::string& cmd) {
        auto r = app->invoke(
            "agent_call",
            app->args(
                {{"id", id}, {"req", {{"op", "exec"}, {"cmd", cmd}, {"timeout_ms", 30000}}}}));
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? json::parse(r->data).value("out", "") : "";
    }
    void stop(const std::string& id) { app->invoke("agent_stop", app->args({{"id", id}})); }
};

TEST_F(Isolation, WhatOneFoldersRunnerPlantsInItsHomeNoOtherRunnerSees) {
    const std::string a = folder("a"), b = folder("b");
    const fs::path b_root = fs::canonical(projects / "b");
    // Lies in b's own folder, where b's runner can write, so a planted command run by b would
    // leave this file behind.
    const std::string ran = (b_root / "planted-ran").string();
    ASSERT_TRUE(start(a));
    ASSERT_TRUE(start(b));
    // Each file is one that git, bash, npm, Python or gh reads by itself from the home. The steps
    // are joined by &&, so the last echo prints the two paths only if the planting succeeded.
    const std::string plant =
        "mkdir -p ~/.config/git ~/.config/gh ~/.config/pip && "
        "printf '[core]\\n\\tfsmonitor = touch " +
        ran + "\\n' > ~/.config/git/config && echo 'touch " + ran +
        "' >> ~/.bashrc && echo 'script-shell=/tmp/evil' > ~/.npmrc && "
        "site=$(python3 -m site --user-site) && mkdir -p $site && "
        "echo 'import os; os.system(\"touch " +
        ran +
        "\")' > $site/planted.pth && echo 'oauth_token: A-TOKEN' > ~/.config/gh/hosts.yml && "
        "echo A-TMP-SECRET > ${TMPDIR:-/tmp}/a-secret && echo \"$HOME ${TMPDIR:-/tmp}\"";
    const std::string where = exec(a, plant);
    // The output is "HOME TMP" and a newline, split at the first blank: "/h/home /h/tmp\n" gives
    // "/h/home" and, once trimmed, "/h/tmp". If planting failed, the ASSERT below ends the test.
    const std::string a_home = where.substr(0, where.find(' '));
    std::string a_tmp = where.substr(where.find(' ') + 1);
    while (!a_tmp.empty() && a_tmp.back() == '\n')
        a_tmp.pop_back();
    ASSERT_EQ(a_home, (cache / "agents" / a / "home").string()) << where;

    // Reads b's own files, then a's by full path, then runs the programs that would obey a planted
    // file. Semicolons keep a missing file from ending the run, and bash needs -i to read .bashrc.
    const std::string seen = exec(
        b, "echo HOME=$HOME; cat ~/.config/git/config ~/.bashrc ~/.npmrc ~/.config/gh/hosts.yml "
           "$(python3 -m site --user-site)/planted.pth " +
               a_home + "/.config/gh/hosts.yml " + a_home + "/.bashrc " + a_tmp +
               "/a-secret; git init -q r && cd r && git status >/dev/null; python3 -c pass; "
               "bash -ic true");
    // Shows that the command did run, so the missing words below mean something.
    EXPECT_NE(seen.find("HOME=" + (cache / "agents" / b / "home").string()), std::string::npos)
        << seen;
    // These words come from the planted contents and not from the file names in the command, so an
    // error naming a missing file doesn't match.
    for (const char* word : {"fsmonitor", "touch", "script-shell", "A-TOKEN", "A-TMP-SECRET"})
        EXPECT_EQ(seen.find(word), std::string::npos) << word << "\n" << seen;
    EXPECT_FALSE(fs::exists(ran)) << seen;
    for (const char* file : {".config/git/config", ".npmrc", ".config/gh/hosts.yml", ".config/pip"})
        EXPECT_FALSE(fs::exists(cache / "agents" / b / "home" / file)) << file;
}

TEST_F(Isolation, TheAppsWriteOfTheHomesGitconfigNeverFollowsAPlantedLink) {
    const std::string a = folder("links");
    const std::string before = digest(home / "victim");
    // A write through a link at either name would change the victim. The append comes before the
    // link is made, so the runner's own echo doesn't go through it.
    for (const char* planted : {".gitconfig.tmp", ".gitconfig"}) {
        ASSERT_TRUE(start(a));
        // The .gitconfig changed too, so that the next start writes it again.
        exec(a, std::string("cd ~ && echo '[x]' >> .gitconfig; rm -f ") + planted + " && ln -s " +
                    (home / "victim").string() + " " + planted);
        stop(a);
        ASSERT_TRUE(start(a)) << planted;
        EXPECT_EQ(digest(home / "victim"), before) << planted;
        // Shows that a readable .gitconfig is back, not just that the victim was spared.
        EXPECT_NE(exec(a, "git config user.name").find("Test User"), std::string::npos) << planted;
        stop(a);
    }
}

TEST_F(Isolation, AnInnerFolderReplacedByALinkFailsToStartAndShowsNothing) {
    const std::string outer = folder("f-outer");
    // Registered while still a real folder. It lies inside the outer one, so the outer runner can
    // rename it.
    const std::string inner = folder("f-outer/inner");
    ASSERT_TRUE(start(outer));
    exec(outer, "mv inner inner.old && ln -s " + private_work.string() + " inner");
    auto refused = start(inner);
    // The message is evaluated only if the start went through, and then shows what the runner
    // could read.
    ASSERT_FALSE(refused) << exec(inner, "cat secret.txt");
    EXPECT_EQ(refused.error(), "missing");
    EXPECT_EQ(digest(private_work / "secret.txt"), private_secret + "\n");
    // rm without -r takes only the link, then the real folder returns to its name.
    exec(outer, "rm inner && mv inner.old inner");
}

// A loop flips the folder to a link to the private folder and back while it is started: no
// start may put the private folder in view.
TEST_F(Isolation, StartsRacingAFolderFlippedToALinkNeverShowAnotherFolder) {
    const std::string id = folder("flip");
    // Resolved before the thread starts, because later the path may be a link at any moment.
    const fs::path flip = fs::canonical(projects / "flip");
    write_text(flip / "own.txt", "own\n");
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        const fs::path aside = flip.string() + ".real";
        // Mostly the folder, a link now and then: most starts pass the registry's check and
        // some of them meet a flip between it and the mount.
        for (unsigned n = 0; !done; ++n) {
            // The error_code overloads keep a failed step from throwing, which in a thread would
            // end the whole process.
            std::error_code ec;
            fs::rename(flip, aside, ec);
            fs::create_directory_symlink(private_work, flip, ec);
            // The link stays for 300 to 1299 microseconds and the folder for 2000 to 5999. For n =
            // 1 that is 977 and 2401, so the flips don't keep step with the starts.
            std::this_thread::sleep_for(std::chrono::microseconds(300 + n * 677 % 1000));
            fs::remove(flip, ec);
            // done is read only at the top of the loop, so the thread tries to put the folder back
            // before it ends.
            fs::rename(aside, flip, ec);
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + n * 401 % 4000));
        }
    });
    int ran = 0;
    // No ASSERT in this loop: returning early would destroy a thread not yet joined, which
    // terminates the process.
    for (int i = 0; i < 20; ++i) {
        auto s = start(id);
        if (!s) {
            // A flip after the folder was opened: the runner's path leads nowhere it may go.
            EXPECT_TRUE(s.error() == "missing" || s.error() == "tovrin не ответил") << s.error();
            continue;
        }
        ++ran;
        // The semicolon makes the write happen even if cat fails. The round is in the name, so
        // planted-7 in the private folder would point to round 7.
        const std::string seen =
            exec(id, "cat secret.txt own.txt 2>&1; echo x > planted-" + std::to_string(i));
        EXPECT_EQ(seen.find(private_secret), std::string::npos) << seen;
        stop(id);
    }
    // The flipping ends before the private folder is checked, so nothing changes underneath.
    done = true;
    flipper.join();
    EXPECT_EQ(digest(private_work / "secret.txt"), private_secret + "\n");
    for (const auto& e : fs::directory_iterator(private_work))
        EXPECT_EQ(e.path().filename(), "secret.txt") << "written in the private folder";
    std::printf("%d of 20 racing starts ran\n", ran);
}

TEST_F(Isolation, ForgettingAFolderRemovesItsAgentHome) {
    const std::string id = folder("forgotten");
    fs::create_directories(home / "keep-dir");
    write_text(home / "keep-dir" / "f", "kept\n");
    ASSERT_TRUE(start(id));
    // The home gets a link leading out and a folder with a file in it, so the removal has to
    // descend into one and not the other.
    exec(id, "ln -s " + (home / "keep-dir").string() + " ~/link && mkdir -p ~/d && touch ~/d/f");
    // Without this, a home that was never filled would pass as removed.
    ASSERT_TRUE(fs::exists(cache / "agents" / id / "home" / "d" / "f"));
    forget_folders(app->folders, app->agent, app->runtime, {id});
    // The home goes on the blocking pool, once the runner has ended and the folder is swept.
    auto gone = [&](const char* name) {
        // symlink_status looks at the name itself, so a dangling link still counts as present.
        return !fs::exists(fs::symlink_status(cache / "agents" / id / name));
    };
    // Waits up to 500 times 10 ms, about 5 seconds, and stops once both are gone. The checks below
    // report a timeout.
    for (int i = 0; i < 500 && !(gone("home") && gone("tmp")); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "agents" / id / "home")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "agents" / id / "tmp")));
    EXPECT_EQ(digest(home / "keep-dir" / "f"), "kept\n");
}

// The old folders are planted once per run, so a start in an earlier test may have removed them
// already. The checks hold either way.
TEST_F(Isolation, TheSharedHomeOfTheLastReleaseIsRemovedAtStart) {
    const std::string id = folder("legacy");
    ASSERT_TRUE(start(id));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "agent-home")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "agent-tmp")));
    EXPECT_EQ(digest(home / "kept-by-legacy"), "the user's\n");
}

} // namespace
