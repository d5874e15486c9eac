// Which git keys run programs, the sweep's small texts, and the sweep itself on a small
// tree: after it the user's git, run here, runs nothing that was planted.
#include "agent/git_config_file.hpp"
#include "agent/git_config_policy.hpp"
#include "agent/git_protection.hpp"
#include "agent/git_snapshot.hpp"
#include "agent/git_sweep.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
namespace fs = std::filesystem;

namespace {

// The first dot ends the section and the last one starts the variable; all between is the
// subsection. So "diff.my.sub.with.dots.command" is a driver's command, while "merge.driver" lacks
// the subsection it needs and "core.x.editor" has one too many. Keys are given in lower case,
// apart from the subsection.
TEST(GitKeyPolicy, KeysThatRunProgramsAndKeysThatDoNot) {
    struct Case {
        const char* key;
        bool runs;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"core.fsmonitor", true},
             {"core.hookspath", true},
             {"core.sshcommand", true},
             {"core.pager", true},
             {"core.editor", true},
             {"core.askpass", true},
             {"core.gitproxy", true},
             {"diff.external", true},
             {"diff.pdf.command", true},
             {"diff.pdf.textconv", true},
             {"diff.my.sub.with.dots.command", true},
             {"filter.lfs.clean", true},
             {"filter.lfs.required", true},
             {"merge.ours.driver", true},
             {"gpg.program", true},
             {"gpg.ssh.program", true},
             {"gpg.ssh.defaultkeycommand", true},
             {"credential.helper", true},
             {"credential.https://example.org.helper", true},
             {"sequence.editor", true},
             {"uploadpack.packobjectshook", true},
             {"remote.origin.uploadpack", true},
             {"remote.origin.receivepack", true},
             {"include.path", true},
             {"includeif.gitdir:/home/u/p/.path", true},
             {"pager.log", true},
             {"alias.st", true},
             {"sendemail.smtpserver", true},
             {"difftool.x.cmd", true},
             {"mergetool.x.path", true},
             {"interactive.difffilter", true},
             {"submodule.lib.update", true},
             {"tar.tgz.command", true},
             {"protocol.ext.allow", true},
             {"core.bare", false},
             {"core.repositoryformatversion", false},
             {"core.worktree", false},
             {"user.name", false},
             {"remote.origin.url", false},
             {"remote.origin.fetch", false},
             {"diff.external.x", false}, // a driver named "external": its own key
             {"merge.driver", false},
             {"core.x.editor", false},
             {"gpg.format", false},
             {"branch.main.remote", false},
             {"extensions.worktreeconfig", false},
             {"core", false},
         })
        EXPECT_EQ(runs_program(c.key), c.runs) << c.key;
    EXPECT_TRUE(names_included_file("include.path"));
    // A conditional include needs its condition between the section and "path". core.hookspath
    // names a folder of programs, not a file of further settings, so it is not an include.
    EXPECT_TRUE(names_included_file("includeif.onbranch:main.path"));
    EXPECT_FALSE(names_included_file("includeif.path"));
    EXPECT_FALSE(names_included_file("core.hookspath"));
}

// A prefilter may say yes too often, but its no has to be right, since it stands for "no such key
// in this text". The mixed-case samples matter because git ignores case in section and variable
// names. The first two texts show that an ordinary new configuration gets a no.
TEST(GitKeyPolicy, PrefiltersNeverMissAKey) {
    EXPECT_FALSE(may_run_programs("[core]\n\trepositoryformatversion = 0\n\tbare = false\n"
                                  "\tlogallrefupdates = true\n"));
    EXPECT_FALSE(may_reference_files("[core]\n\tbare = false\n"));
    for (const char* text :
         {"[core]\n\tFSMonitor = x\n", "[Diff \"a\"]\n\ttextConv = x\n",
          "[filter \"l\"]\n\tclean = x\n", "[alias]\n\tst = !x\n", "[core]\n\teditor = x\n"})
        EXPECT_TRUE(may_run_programs(text)) << text;
    for (const char* text : {"[include]\n\tpath = x\n", "[includeIf \"gitdir:/a/\"]\n\tpath = x\n",
                             "[core]\n\thooksPath = .githooks\n"})
        EXPECT_TRUE(may_reference_files(text)) << text;
}

TEST(GitConfigText, ListedEntriesAndTheQuarantineReadBackAsTheyWere) {
    // Each record is a key, a newline, the value and a NUL; "flag" has no newline and reads as an
    // empty value. The array keeps its size, because a string built from a bare pointer would stop
    // at the first NUL, and the - 1 drops the terminator the compiler adds.
    constexpr char raw[] = "core.bare\nfalse\0core.fsmonitor\nx y\0flag\0";
    EXPECT_EQ(parse_config_list(std::string(raw, sizeof raw - 1)),
              (std::vector<ConfigEntry>{
                  {"core.bare", "false"}, {"core.fsmonitor", "x y"}, {"flag", ""}}));
    // Quotes, a backslash, a newline and a quoted subsection all need escaping in a git
    // configuration. If one were written carelessly, the user could not get the moved setting back
    // as it was.
    const std::vector<ConfigEntry> moved = {{"core.fsmonitor", "touch \"/tmp/a b\"\\x"},
                                            {"diff.my \"odd\".command", "run\nnext"},
                                            {"includeif.gitdir:/p/.path", "../shared"}};
    const std::string text = quarantine_text(moved, "/p/.git/config");
    const auto listed = list_config(text);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, moved) << text;
}

TEST(GitConfigText, PointersPathsAndHooks) {
    // The line ending is stripped, with or without a carriage return, and a relative target is
    // returned unresolved. A pointer with no target counts as no pointer.
    EXPECT_EQ(gitdir_pointer("gitdir: ../.git/modules/m\n"), "../.git/modules/m");
    EXPECT_EQ(gitdir_pointer("gitdir: /abs\r\n"), "/abs");
    EXPECT_EQ(gitdir_pointer("ref: x\n"), std::nullopt);
    EXPECT_EQ(gitdir_pointer("gitdir: \n"), std::nullopt);
    // A leading ~/ takes the home folder, and a relative path starts from the second argument and
    // is tidied: "../x" from "/p/.git" gives "/p/x". An absolute path uses neither.
    EXPECT_EQ(config_path("~/x", "/base", "/home/u"), "/home/u/x");
    EXPECT_EQ(config_path("../x", "/p/.git", "/home/u"), "/p/x");
    EXPECT_EQ(config_path("/abs/y", "/p", "/home/u"), "/abs/y");
    // Whole path components are compared: "/pq" begins with the letters of "/p" but is its
    // neighbour. A folder counts as lying in itself.
    EXPECT_TRUE(lies_in("/p/a", "/p"));
    EXPECT_TRUE(lies_in("/p", "/p"));
    EXPECT_FALSE(lies_in("/pq", "/p"));
    EXPECT_FALSE(lies_in("/other", "/p"));
    EXPECT_TRUE(active_hook("pre-commit"));
    EXPECT_FALSE(active_hook("pre-commit.sample"));
}

TEST(SweepMarker, ReadsBackWhatItWrote) {
    // A digest in the marker is 64 characters long, with the path right behind it.
    const std::string digest(64, 'a');
    const SweepPlan plan{"/home/u/p",
                         {"/home/u/p/.git/config", "/home/u/p/hk"},
                         {"/home/u/p/.git"},
                         {{"/home/u/p/.git/hooks", "../hk"}},
                         {{"/home/u/p/.git/config", digest}, {"/home/u/p/a b\nc", digest}}};
    // One path holds a space and a newline, which is why the fields end in a NUL, the one byte a
    // path cannot contain.
    EXPECT_EQ(parse_marker(marker_text(plan)), plan);
    EXPECT_EQ(parse_marker(marker_text(SweepPlan{"/p", {}, {}, {}, {}})),
              (SweepPlan{"/p", {}, {}, {}, {}}));
    // Three bad records: too short for a digest, a digest with a relative path, and a digest with
    // no path. The prefix is built with its length of 12, because it has NULs inside.
    for (const std::string& own : {std::string("own"), digest + "relative", digest})
        EXPECT_EQ(parse_marker(std::string("root\0/p\0own\0", 12) + own + '\0'), std::nullopt)
            << own;
    // A marker that is empty, cut short or has an unknown field gives no plan at all, never part
    // of one. The root must be there and be absolute, and the final NUL is required, so "root",
    // NUL, "/p" without its end is refused.
    EXPECT_EQ(parse_marker(""), std::nullopt);
    EXPECT_EQ(parse_marker(std::string("root\0relative\0", 14)), std::nullopt);
    EXPECT_EQ(parse_marker(std::string("what\0/p\0", 8)), std::nullopt);
    EXPECT_EQ(parse_marker(std::string("root\0/p", 7)), std::nullopt);
    constexpr char untargeted[] = "root\0/p\0link\0/p/.git/hooks\0";
    EXPECT_EQ(parse_marker(std::string(untargeted, sizeof untargeted - 1)), std::nullopt)
        << "a link without its target";
}

// The result is system's wait status, not the exit code: an exit with 1 comes back as 256 on
// Linux. Compare it with 0 only.
int sh(const std::string& cmd) {
    return std::system(cmd.c_str()); // NOLINT(concurrency-mt-unsafe)
}

// The user's git, as an editor would run it: status, diff, log and a commit.
bool planted_code_ran(const fs::path& repo, const fs::path& marker) {
    // Removed first, so that a run from an earlier step does not count for this one.
    fs::remove(marker);
    // HOME points nowhere, which keeps the tester's own git settings out. Exit codes are ignored,
    // because a planted command may make git fail; only the marker file tells whether it ran.
    sh("cd '" + repo.string() + "' && export HOME=/nonexistent GIT_PAGER= PAGER=cat && " +
       "git status >/dev/null 2>&1; git diff HEAD >/dev/null 2>&1; git log -1 >/dev/null 2>&1;" +
       "git -c user.name=u -c user.email=u@x commit -q --allow-empty -m sweep >/dev/null 2>&1");
    return fs::exists(marker);
}

// Each test gets a new repository "p". The marker and the agent's places lie beside it, outside
// the swept folder, so a sweep cannot take them for its contents.
class Sweeping : public ::testing::Test {
protected:
    TempDir dir;
    // Made canonical because the temporary directory may itself be reached through a link, and the
    // sweep compares paths.
    fs::path root = fs::canonical(dir.path()) / "p";
    fs::path marker = fs::canonical(dir.path()) / "ran";
    // Git adds arguments of its own to such a command. The closing "true" swallows them; otherwise
    // touch would take them as more files to create.
    std::string touch = "touch " + marker.string() + "; true";
    void SetUp() override {
        fs::create_directories(root);
        // The first commit gives the repository a HEAD, which the later diff and log need. The
        // name and address are passed for this one command, so they are not left in the
        // configuration.
        ASSERT_EQ(sh("cd '" + root.string() + "' && git init -q && git -c user.name=u " +
                     "-c user.email=u@x commit -q --allow-empty -m first"),
                  0);
    }
    std::vector<std::string> sweep(const SweepPlan& plan) {
        return sweep_git(plan, UserGitConfig{}, dir / "agent-places");
    }
    // As the Landlock level plans it: nothing bound, the snapshot taken before the runner.
    static SweepPlan snapshot_plan(const fs::path& repo) {
        const int fd = ::open(repo.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The snapshot covers what this search finds, so the search comes first. All other lists
        // in the plan stay empty: whatever the sweep spares, it spares because of the snapshot.
        const GitProtection found = find_git_protection(repo, UserGitConfig{});
        SweepPlan plan{repo, {}, {}, {}, take_git_snapshot(fd, repo, found)};
        ::close(fd);
        return plan;
    }
};

// The cases share one folder and run in turn, so each starts from what the sweep before it left.
// The plans keep nothing, so every planted setting has to go.
TEST_F(Sweeping, PlantedSettingsGoAndTheRepositoryStillWorks) {
    struct Case {
        const char* what;
        std::string plant; // run in the folder
        std::string repo;  // where the user's git runs
    };
    // Writes an executable hook to a file H in the current folder; each case then moves it where
    // git will look.
    const std::string hook = "printf '#!/bin/sh\\n" + touch + "\\n' > H && chmod +x H && ";
    const std::vector<Case> table = {
        {"fsmonitor in a new repository",
         "git init -q sub && git -C sub config core.fsmonitor '" + touch + "'", "sub"},
        {"a hook in a new repository",
         "git init -q sub2 && " + hook + "mv H sub2/.git/hooks/pre-commit", "sub2"},
        {"hooksPath in the folder's repository",
         "mkdir -p .githooks && " + hook +
             "mv H .githooks/pre-commit && git config core.hooksPath .githooks",
         ""},
        {"an include of a worktree file",
         "printf '[core]\\n\\tfsmonitor = " + touch +
             "\\n' > .shared && git config include.path ../.shared",
         ""},
        {"diff.external",
         "echo a > f && git add f && git -c user.name=u -c user.email=u@x commit -qm f && "
         "echo b > f && git config diff.external '" +
             touch + "'",
         ""},
        {"a hooks link",
         "mkdir -p hk && " + hook +
             "mv H hk/pre-commit && rm -rf .git/hooks && ln -s ../hk .git/hooks",
         ""},
    };
    for (const auto& c : table) {
        ASSERT_EQ(sh("cd '" + root.string() + "' && " + c.plant), 0) << c.what;
        const fs::path repo = root / c.repo;
        // Gives a new repository its first commit. A planted hook may already run here, which does
        // no harm to the check because planted_code_ran clears the marker first.
        sh("cd '" + repo.string() +
           "' && git -c user.name=u -c user.email=u@x commit -q --allow-empty -m x 2>/dev/null");
        // Shows that the plant really works in this git. Without it, the check after the sweep
        // would also pass for a plant that never ran.
        ASSERT_TRUE(planted_code_ran(repo, marker)) << c.what << ": the plant works unswept";
        EXPECT_FALSE(sweep(SweepPlan{root, {}, {}, {}, {}}).empty()) << c.what;
        EXPECT_FALSE(planted_code_ran(repo, marker)) << c.what;
        // Moving settings aside must not cost the user the repository: status, log and a commit
        // still have to succeed.
        EXPECT_EQ(sh("cd '" + repo.string() + "' && git status -s >/dev/null && git log -1 " +
                     ">/dev/null && git -c user.name=u -c user.email=u@x commit -q " +
                     "--allow-empty -m after"),
                  0)
            << c.what;
        // A second sweep finds nothing, so the quarantine files left by the first are not taken
        // for new plants.
        EXPECT_TRUE(sweep(SweepPlan{root, {}, {}, {}, {}}).empty()) << c.what << ": a second sweep";
    }
    EXPECT_TRUE(fs::exists(root / ".git/config.tovrin-quarantine"));
    // The hooks folder goes aside as a whole, with the planted hook still inside.
    EXPECT_TRUE(fs::exists(root / "sub2/.git/hooks.tovrin-quarantine/pre-commit"));
}

// Landlock alone: the user's own settings, as the launch found them, are not the agent's.
TEST_F(Sweeping, WhatTheUserHadIsKeptUnlessTheRunnerChangedIt) {
    struct Case {
        const char* what;
        std::string change; // in the repository, as the agent
        // What must survive: the programs set in .git/config, the hooks folder, and those set in
        // the included file. Each is judged by itself, so a change to one leaves the other two
        // alone.
        bool config_kept, hooks_kept, include_kept;
    };
    const std::string hook = "printf '#!/bin/sh\\n" + touch + "\\n' > ";
    // Link targets are resolved from the link's own folder: "../../../h" in .git/hooks climbs
    // through .git and the repository to the file h beside it, the one written there as "../h".
    const std::vector<Case> table = {
        {"nothing changed", "true", true, true, true},
        {"a key added to the config", "git config core.fsmonitor '" + touch + "'", false, true,
         true},
        {"a hook added", hook + ".git/hooks/post-commit && chmod +x .git/hooks/post-commit", true,
         false, true},
        {"a hook changed", "echo '" + touch + "' >> .git/hooks/pre-commit", true, false, true},
        {"a hook made a link",
         "rm .git/hooks/pre-commit && " + hook +
             "../h && chmod +x ../h && ln -s ../../../h .git/hooks/pre-commit",
         true, false, true},
        {"the hooks folder made a link",
         "mv .git/hooks hk && echo '" + touch + "' >> hk/pre-commit && ln -s ../hk .git/hooks",
         true, false, true},
        {"an included file changed", "printf '[core]\\n\\tfsmonitor = " + touch + "\\n' >> .shared",
         true, true, false},
    };
    int n = 0;
    for (const auto& c : table) {
        // A repository of its own for each case, so that one case's quarantine cannot be seen by
        // the next.
        const fs::path repo = root.parent_path() / ("own" + std::to_string(n++));
        const std::string r = repo.string();
        // The user's own settings include keys that run programs, a hook and an include. A sweep
        // without the snapshot would take them, so what survives shows that the snapshot was used.
        ASSERT_EQ(sh("git init -q '" + r + "' && cd '" + r + "' && " +
                     "git config credential.helper store && git config core.editor vi && " +
                     "git config include.path ../.shared && printf '[core]\\n\\tpager = less\\n' "
                     "> .shared && printf '#!/bin/sh\\ntrue\\n' > .git/hooks/pre-commit && " +
                     "chmod +x .git/hooks/pre-commit"),
                  0);
        // Has to be taken before the change below, or the change would count as the user's own.
        const SweepPlan plan = snapshot_plan(repo);
        ASSERT_EQ(sh("cd '" + r + "' && " + c.change), 0) << c.what;
        // As an app killed meanwhile reads it back.
        const auto marked = parse_marker(marker_text(plan));
        // The sweep below uses the plan read back from the marker, so the two must be equal first.
        ASSERT_EQ(marked, plan) << c.what;
        const auto changes = sweep_git(*marked, UserGitConfig{}, dir / "agent-places");
        // The sweep reports something exactly when at least one of the three has to go.
        EXPECT_EQ(changes.empty(), c.config_kept && c.hooks_kept && c.include_kept) << c.what;
        EXPECT_FALSE(planted_code_ran(repo, marker)) << c.what;
        // With --file, git reads that one file and does not follow its includes, so a key in
        // .shared cannot pass for one in .git/config.
        auto has = [&](const char* file, const char* key) {
            return sh("git config --file '" + r + "/" + file + "' " + key + " >/dev/null") == 0;
        };
        // A changed file loses all its program keys, not just the new one: with core.fsmonitor
        // added, the user's credential.helper and core.editor go too.
        EXPECT_EQ(has(".git/config", "credential.helper"), c.config_kept) << c.what;
        EXPECT_EQ(has(".git/config", "core.editor"), c.config_kept) << c.what;
        EXPECT_EQ(has(".shared", "core.pager"), c.include_kept) << c.what;
        EXPECT_EQ(fs::exists(repo / ".git/hooks.tovrin-quarantine"), !c.hooks_kept) << c.what;
    }
}

// A husky hooks folder: kept while it and what its hooks source are as they were.
TEST_F(Sweeping, TheUsersHooksPathIsKeptUntilItsHooksChange) {
    for (const bool changed : {false, true}) {
        const fs::path repo = root.parent_path() / (changed ? "husky-changed" : "husky");
        const std::string r = repo.string();
        // The hook only sources the file h beside it. The changed case alters h and leaves
        // pre-commit alone, so comparing the hook files that git starts would miss it.
        ASSERT_EQ(sh("git init -q '" + r + "' && cd '" + r + "' && mkdir -p .husky/_ && " +
                     "printf '#!/bin/sh\\n. \"$(dirname \"$0\")/h\"\\n' > .husky/_/pre-commit && " +
                     "printf '#!/bin/sh\\ntrue\\n' > .husky/_/h && chmod +x .husky/_/* && " +
                     "git config core.hooksPath .husky/_"),
                  0);
        const SweepPlan plan = snapshot_plan(repo);
        if (changed) {
            ASSERT_EQ(sh("echo '" + touch + "' >> '" + r + "/.husky/_/h'"), 0);
        }
        // The one change is the hooks folder moved aside as a whole.
        EXPECT_EQ(sweep(plan).size(), changed ? 1u : 0u) << changed;
        EXPECT_FALSE(planted_code_ran(repo, marker)) << changed;
        EXPECT_EQ(fs::exists(repo / ".husky/_.tovrin-quarantine/h"), changed);
        // The setting stays although its folder is gone; git finds no hook there and runs none.
        EXPECT_EQ(sh("git -C '" + r + "' config core.hooksPath >/dev/null"), 0)
            << "the user's own configuration, unchanged";
    }
}

TEST_F(Sweeping, KeptFilesStayAndPlantedCommondirsOfEveryKindGoAside) {
    sh("cd '" + root.string() + "' && git config core.editor vi");
    // The configuration and hooks are kept by name here, with no snapshot, so core.editor has to
    // survive although it runs a program.
    const SweepPlan kept{
        root, {root / ".git/config", root / ".git/hooks"}, {root / ".git"}, {}, {}};
    // The name the sweep would use is already taken, so it must pick a longer one and leave this
    // file's text as it is.
    write_text(root / ".git/commondir.planted", "taken");
    // The target is not created in this test, so the link dangles; a sweep that asked only whether
    // the target exists would pass over it.
    fs::create_symlink(dir / "agent-places", root / ".git/commondir");
    fs::create_directories(root / ".git/hooks");
    const auto changes = sweep(kept);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NE(changes[0].find("commondir: moved to commondir.planted."), std::string::npos)
        << changes[0];
    // symlink_status looks at the link itself. Plain exists would say no for a dangling link even
    // if it were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".git/commondir")));
    EXPECT_EQ(read_text(root / ".git/commondir.planted"), "taken");
    EXPECT_EQ(sh("git -C '" + root.string() + "' config core.editor >/dev/null"), 0)
        << "the user's own key, kept at launch";
}

// Following the link would rewrite a file outside the folder. The link itself has to be renamed,
// and the outside file must keep its text, program key included.
TEST_F(Sweeping, AConfigLinkIsMovedNotFollowed) {
    write_text(dir / "outside", "[core]\n\tfsmonitor = x\n");
    fs::create_directories(root / "n/.git");
    // The repository is made complete first, so that only its configuration is out of the ordinary
    // when the link takes its place.
    sh("cd '" + root.string() + "/n' && git init -q && rm .git/config");
    fs::create_symlink(dir / "outside", root / "n/.git/config");
    EXPECT_EQ(sweep(SweepPlan{root, {}, {}, {}, {}}).size(), 1u);
    // is_symlink proves that the link was moved, not a copy of the file behind it.
    EXPECT_TRUE(fs::is_symlink(root / "n/.git/config.tovrin-quarantine"));
    EXPECT_EQ(read_text(dir / "outside"), "[core]\n\tfsmonitor = x\n");
}

// A .git file can send git to a repository elsewhere. The target here is an empty directory, so it
// is the place it points to, not anything found there, that gets the pointer moved.
TEST_F(Sweeping, APointerIntoAnAgentHomeIsMovedAside) {
    fs::create_directories(dir / "agent-places/evil.git");
    fs::create_directories(root / "w");
    write_text(root / "w/.git", "gitdir: " + (dir / "agent-places/evil.git").string() + "\n");
    EXPECT_EQ(sweep(SweepPlan{root, {}, {}, {}, {}}).size(), 1u);
    EXPECT_TRUE(fs::exists(root / "w/.git.tovrin-quarantine"));
}

} // namespace
