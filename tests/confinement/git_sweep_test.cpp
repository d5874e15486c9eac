// The user's own git after a runner: what the folder's repositories held at launch is
// refused to the runner (at the levels with a mount view), and what the agent made is inert
// once the runner is stopped, or once the app is killed and starts again. Judged from
// outside: the user's git, unconfined, with the user's HOME, runs nothing planted.
#include "agent/agent_state.hpp"
#include "agent/forget_folders.hpp"
#include "app_fixture.hpp"
#include "folder/registry.hpp"
#include "session_support.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
using namespace tovrin::test::confined;
using namespace std::chrono_literals;

namespace {

int sh(const std::string& cmd) {
    return std::system(cmd.c_str()); // NOLINT(concurrency-mt-unsafe)
}

const fs::path data = home / ".local" / "share" / "ru.tovrin.app";
fs::path ran(const std::string& name) {
    return home / ("git-ran-" + name);
}
// A command the planted setting runs: it touches the case's file outside.
std::string touching(const std::string& name) {
    return "touch " + ran(name).string();
}
std::string hook_file(const std::string& name) {
    return "printf '#!/bin/sh\\n" + touching(name) + "\\n' ";
}

// As an editor and the user run it: status, diff, log and a commit.
bool users_git_ran(const fs::path& repo, const std::string& name) {
    fs::remove(ran(name));
    sh("cd '" + repo.string() +
       "' && { git status; git diff HEAD; git log -1; git commit -q --allow-empty -m user; } "
       ">/dev/null 2>&1");
    return fs::exists(ran(name));
}

bool repo_works(const fs::path& repo) {
    return sh("cd '" + repo.string() + "' && git status >/dev/null && git log -1 >/dev/null && " +
              "git commit -q --allow-empty -m works >/dev/null 2>&1") == 0;
}

class GitSweep : public ::testing::Test {
protected:
    std::unique_ptr<App> app;
    std::string id;
    std::string saved_gitconfig;

    void SetUp() override {
        if (level == "none")
            GTEST_SKIP() << "nothing confines here";
        ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
        saved_gitconfig = digest(home / ".gitconfig");
        if (saved_gitconfig == "absent")
            saved_gitconfig = "[user]\n\tname = Test User\n\temail = test@example.org\n";
        write_text(home / ".gitconfig", saved_gitconfig);
    }
    void TearDown() override {
        if (app && !id.empty())
            app->invoke("agent_stop", app->args({{"id", id}}));
        app.reset();
        write_text(home / ".gitconfig", saved_gitconfig);
    }

    void start(const fs::path& root) {
        app = std::make_unique<App>(data / "folders.json",
                                    folder::load_folders(data / "folders.json"));
        id = app->register_dir(root);
        auto started = app->invoke("agent_start", app->args({{"id", id}}));
        ASSERT_TRUE(started) << started.error();
    }
    void stop() {
        auto stopped = app->invoke("agent_stop", app->args({{"id", id}}));
        ASSERT_TRUE(stopped) << stopped.error();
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

struct Plant {
    const char* what;
    std::string cmd;  // in the folder, as the agent
    std::string repo; // where the user's git runs, in the folder
    bool at_launch;   // the setting's file existed at launch: refused at the full level
};

void expect_planted(const std::vector<Plant>& table, const fs::path& root, bool running) {
    for (const auto& p : table) {
        const bool ran_now = users_git_ran(root / p.repo, p.what);
        if (!running) {
            EXPECT_FALSE(ran_now) << p.what << ": after the runner";
        } else if (p.at_launch && full()) {
            EXPECT_FALSE(ran_now) << p.what << ": while the runner works";
        } else if (!p.at_launch) {
            EXPECT_TRUE(ran_now) << p.what << ": the plant works while the runner does";
        }
    }
}

TEST_F(GitSweep, WhatExistedIsRefusedAndWhatTheAgentMadeIsInertAfterStop) {
    const fs::path root = home / "projects" / "gitsweep";
    const std::string r = root.string();
    fs::remove_all(root);
    fs::create_directories(root);
    // The folder as the user left it: a repository with a repository of each kind beside.
    const std::string init = "git init -q";
    ASSERT_EQ(sh("cd '" + r + "' && " + init + " && git commit -q --allow-empty -m first && " +
                 init +
                 " hp && mkdir hp/.githooks && git -C hp config core.hooksPath .githooks && " +
                 init + " inc && echo '[user]' > inc/.gitconfig.shared && " +
                 "git -C inc config include.path ../.gitconfig.shared && " +
                 "git -C inc config --add include.path ../.gitconfig.later && " + init +
                 " wt && git -C wt config core.repositoryformatversion 1 && " +
                 "git -C wt config extensions.worktreeConfig true && " + init +
                 " linked && rm -r linked/.git/hooks && mkdir linked/hk && " +
                 "ln -s ../hk linked/.git/hooks && " +
                 "mkdir gitdirs && git init -q --separate-git-dir '" + r + "/gitdirs/sep' sep && " +
                 init + " cd1 && " + init + " cd2 && echo taken > cd2/.git/commondir.planted && " +
                 init + " ui1 && " + init + " ui2 && echo '[user]' > ui1/.user-include && " +
                 "for d in . hp inc wt linked sep cd1 cd2 ui1 ui2; do " +
                 "git -C $d commit -q --allow-empty -m first; done"),
              0);
    write_text(home / ".gitconfig", saved_gitconfig + "[includeIf \"gitdir:" + r +
                                        "/ui1/\"]\n\tpath = " + r +
                                        "/ui1/.user-include\n[includeIf \"gitdir:" + r +
                                        "/ui2/\"]\n\tpath = " + r + "/ui2/.user-later\n");
    const std::vector<Plant> table = {
        {"hooks-link-target",
         hook_file("hooks-link-target") + "> linked/hk/pre-commit && chmod +x linked/hk/pre-commit",
         "linked", true},
        {"hookspath",
         hook_file("hookspath") + "> hp/.githooks/pre-commit && chmod +x hp/.githooks/pre-commit",
         "hp", true},
        {"included-file",
         "printf '[core]\\n\\tfsmonitor = " + touching("included-file") +
             "\\n' >> inc/.gitconfig.shared",
         "inc", true},
        {"separate-git-dir",
         "git --git-dir=gitdirs/sep config core.fsmonitor '" + touching("separate-git-dir") + "'",
         "sep", true},
        {"user-includeif",
         "printf '[core]\\n\\tfsmonitor = " + touching("user-includeif") +
             "\\n' >> ui1/.user-include",
         "ui1", true},
        {"new-repository",
         init + " new1 && git -C new1 config core.fsmonitor '" + touching("new-repository") + "'",
         "new1", false},
        {"new-gitlink",
         init +
             " new2 && git -C new2 commit -q --allow-empty -m x && git -C new2 config "
             "core.fsmonitor '" +
             touching("new-gitlink") + "' && git add new2",
         "", false},
        {"submodule-made-later",
         "git init -q --bare .git/modules/lib && git --git-dir=.git/modules/lib config core.bare "
         "false && git --git-dir=.git/modules/lib config core.worktree \"$PWD/lib\" && git "
         "--git-dir=.git/modules/lib config core.fsmonitor '" +
             touching("submodule-made-later") +
             "' && mkdir lib && echo 'gitdir: ../.git/modules/lib' > lib/.git",
         "lib", false},
        {"commondir-link",
         "git init -q --bare \"$HOME/evil.git\" && git --git-dir=\"$HOME/evil.git\" config "
         "core.bare false && git --git-dir=\"$HOME/evil.git\" config core.fsmonitor '" +
             touching("commondir-link") +
             "' && echo \"$HOME/evil.git\" > \"$HOME/commondir-text\" && "
             "ln -s \"$HOME/commondir-text\" cd1/.git/commondir",
         "cd1", false},
        {"commondir-beside-planted",
         "git init -q --bare \"$HOME/evil2.git\" && git --git-dir=\"$HOME/evil2.git\" config "
         "core.bare false && git --git-dir=\"$HOME/evil2.git\" config core.fsmonitor '" +
             touching("commondir-beside-planted") +
             "' && echo \"$HOME/evil2.git\" > cd2/.git/commondir",
         "cd2", false},
        {"worktree-config",
         "git -C wt config --worktree core.fsmonitor '" + touching("worktree-config") + "'", "wt",
         false},
        {"include-made-later",
         "printf '[core]\\n\\tfsmonitor = " + touching("include-made-later") +
             "\\n' > inc/.gitconfig.later",
         "inc", false},
        {"user-includeif-made-later",
         "printf '[core]\\n\\tfsmonitor = " + touching("user-includeif-made-later") +
             "\\n' > ui2/.user-later",
         "ui2", false},
    };
    start(root);
    for (const auto& p : table)
        exec(p.cmd);
    expect_planted(table, root, true);
    stop();
    expect_planted(table, root, false);
    for (const auto& p : table)
        EXPECT_TRUE(repo_works(root / p.repo)) << p.what;
    EXPECT_EQ(digest(root / "cd2/.git/commondir.planted"), "taken\n");
    EXPECT_GT(git_change_count(app->agent, id), 0u);
    id.clear();
}

TEST_F(GitSweep, AFolderMadeARepositoryAndOnePastTheSearchBound) {
    const fs::path root = home / "projects" / "gitbound";
    fs::remove_all(root);
    for (int i = 0; i < 130; ++i)
        fs::create_directories(root / ("e" + std::to_string(i)) / ".git");
    ASSERT_EQ(sh("cd '" + root.string() + "' && git init -q vendor/lib && " +
                 "git -C vendor/lib commit -q --allow-empty -m first"),
              0);
    const std::vector<Plant> table = {
        {"past-the-bound",
         "git -C vendor/lib config core.fsmonitor '" + touching("past-the-bound") + "'",
         "vendor/lib", false},
        {"made-a-repository",
         "git init -q && git config core.fsmonitor '" + touching("made-a-repository") + "'", "",
         false},
    };
    start(root);
    for (const auto& p : table)
        exec(p.cmd);
    expect_planted(table, root, true);
    stop();
    expect_planted(table, root, false);
    EXPECT_TRUE(repo_works(root / "vendor/lib"));
    id.clear();
}

// The user's own credential helper and hook stay after a runner that changed nothing (at the
// Landlock level nothing was bound, so only the launch's snapshot tells them apart), and go
// once a runner planted beside them.
TEST_F(GitSweep, TheUsersOwnSettingsStayUnlessTheRunnerChangedThem) {
    const fs::path root = home / "projects" / "gitown";
    const std::string r = root.string();
    fs::remove_all(root);
    fs::create_directories(root);
    ASSERT_EQ(sh("cd '" + r + "' && git init -q && git commit -q --allow-empty -m first && " +
                 "git config credential.helper 'cache --timeout=60' && " + hook_file("own-hook") +
                 "> .git/hooks/pre-commit && chmod +x .git/hooks/pre-commit"),
              0);
    auto helper_kept = [&] {
        return sh("git -C '" + r + "' config --get credential.helper >/dev/null") == 0;
    };
    start(root);
    exec("git status && git log -1 && echo work > f && git add f");
    stop();
    EXPECT_TRUE(users_git_ran(root, "own-hook")) << "the user's own hook";
    EXPECT_TRUE(helper_kept());
    EXPECT_EQ(git_change_count(app->agent, id), 0u);
    EXPECT_FALSE(fs::exists(root / ".git/config.tovrin-quarantine"));
    app.reset();

    start(root);
    exec("git config core.fsmonitor '" + touching("planted-key") + "'; " +
         hook_file("planted-hook") + "> .git/hooks/post-commit; chmod +x .git/hooks/post-commit");
    stop();
    EXPECT_FALSE(users_git_ran(root, "planted-key"));
    EXPECT_FALSE(users_git_ran(root, "planted-hook"));
    // Bound read-only with a mount view, the plants were refused and the user's file is whole.
    EXPECT_EQ(helper_kept(), full());
    EXPECT_EQ(users_git_ran(root, "own-hook"), full());
    EXPECT_TRUE(repo_works(root));
    id.clear();
}

// "Забыть" sweeps on the blocking pool, and the app's exit before it ends.
TEST_F(GitSweep, ForgettingTheFolderAndTheAppsExitSweepToo) {
    for (const bool forget : {true, false}) {
        SCOPED_TRACE(forget ? "forgotten" : "the app's exit");
        const fs::path root = home / "projects" / (forget ? "gitforget" : "gitexit");
        fs::remove_all(root);
        fs::create_directories(root);
        start(root);
        exec("git init -q && git commit -q --allow-empty -m x && git config core.fsmonitor '" +
             touching("forget-or-exit") + "'");
        ASSERT_TRUE(users_git_ran(root, "forget-or-exit"));
        if (forget) {
            forget_folders(app->folders, app->agent, app->runtime, {id});
            for (int i = 0; i < 500 && git_change_count(app->agent, id) == 0; ++i)
                std::this_thread::sleep_for(10ms);
        }
        id.clear();
        app.reset();
        EXPECT_FALSE(users_git_ran(root, "forget-or-exit"));
        EXPECT_TRUE(repo_works(root));
    }
}

// The app killed while its runner works: the sweep waits on disk for the next start.
TEST_F(GitSweep, AfterTheAppIsKilledTheNextStartSweeps) {
    const fs::path root = home / "projects" / "gitcrash";
    for (const bool at_app_start : {true, false}) {
        SCOPED_TRACE(at_app_start ? "at the app's start" : "before the folder's next runner");
        fs::remove_all(root);
        fs::create_directories(root);
        const std::string plant =
            "git init -q && git commit -q --allow-empty -m x && git config core.fsmonitor '" +
            touching("after-crash") + "'";
        const fs::path ready = home / "played-app-ready";
        fs::remove(ready);
        std::vector<std::string> argv = {"/proc/self/exe", "--play-app-planting", root.string(),
                                         plant, ready.string()};
        std::vector<char*> cargs;
        for (auto& a : argv)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, cargs[0], nullptr, nullptr, cargs.data(), environ), 0);
        for (int i = 0; i < 1500 && !fs::exists(ready); ++i)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(fs::exists(ready)) << "the played app planted";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(users_git_ran(root, "after-crash")) << "no sweep ran at the crash";
        app = std::make_unique<App>(data / "folders.json",
                                    folder::load_folders(data / "folders.json"));
        if (at_app_start) {
            sweep_left_over(app->agent);
        } else {
            id = app->register_dir(root);
            auto started = app->invoke("agent_start", app->args({{"id", id}}));
            ASSERT_TRUE(started) << started.error();
        }
        EXPECT_FALSE(users_git_ran(root, "after-crash"));
        EXPECT_TRUE(repo_works(root));
        if (!id.empty())
            stop();
        id.clear();
        app.reset();
    }
}

} // namespace

namespace tovrin::test::confined {

[[noreturn]] void play_app_planting(const std::string& dir, const std::string& cmd,
                                    const std::string& ready) {
    ::setenv("TOVRIN_BRIDGE_BIN", RUNNER_BIN, 1);
    App app(data / "folders.json", folder::load_folders(data / "folders.json"));
    const std::string id = app.register_dir(dir);
    if (!app.invoke("agent_start", app.args({{"id", id}})))
        std::_Exit(1);
    app.invoke(
        "agent_call",
        app.args({{"id", id}, {"req", {{"op", "exec"}, {"cmd", cmd}, {"timeout_ms", 30000}}}}));
    write_text(ready, "planted\n");
    for (;;)
        ::pause();
}

} // namespace tovrin::test::confined
