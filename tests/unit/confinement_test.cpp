// The confinement's pure policy: refused folders, the environment, the identity file, the
// mount view's order; and the bounded search for repositories to protect, on a small tree.
#include "agent/confinement.hpp"
#include "agent/git_protection.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
namespace fs = std::filesystem;

namespace {

// The one text for a refused folder, whatever the reason, compared whole.
const std::string refused =
    "не удалось запустить tovrin: агенту нужна папка проекта, а не домашняя или системная папка";

// What is refused is the home folder, the folders above it, and a hidden folder directly in it
// with all that lies below. A hidden folder deeper down, inside a project, is allowed. /home/user2
// and /home/ux begin with the same letters as /home/u, so the comparison has to go by path parts
// and not by text.
TEST(AgentFolder, HomeSystemAndHiddenFoldersAreRefused) {
    struct Case {
        const char* root;
        bool allowed;
    };
    const fs::path home = "/home/u";
    for (const Case& c : std::initializer_list<Case>{{"/", false},
                                                     {"/home", false},
                                                     {"/home/u", false},
                                                     {"/home/u/.config", false},
                                                     {"/home/u/.local/share/x", false},
                                                     {"/home/u/.ssh", false},
                                                     {"/home/u/projects/p", true},
                                                     {"/home/u/Tovrin/Нарезки", true},
                                                     {"/home/u/p/.hidden-inside-project", true},
                                                     {"/home/user2", true},
                                                     {"/home/ux", true},
                                                     {"/srv/work", true}}) {
        auto r = check_agent_folder(c.root, home);
        EXPECT_EQ(r.has_value(), c.allowed) << c.root;
        // For an allowed folder both sides are empty, so the text is compared only when there is
        // an error to read.
        EXPECT_EQ(r ? "" : r.error(), r ? "" : refused) << c.root;
    }
    // With no home known the root is still refused, while an ordinary folder passes.
    EXPECT_FALSE(check_agent_folder("/", std::nullopt));
    EXPECT_TRUE(check_agent_folder("/srv", std::nullopt));
    // A cache outside the hidden folders: what holds the runners' homes is refused.
    const fs::path agents = "/srv/cache/ru.tovrin.app/agents";
    // Both directions are covered: /srv and /srv/cache contain the agents folder, clips/home lies
    // inside it, and /srv/work is merely beside it.
    EXPECT_FALSE(check_agent_folder("/srv", home, agents));
    EXPECT_FALSE(check_agent_folder("/srv/cache", home, agents));
    EXPECT_FALSE(check_agent_folder(agents / "clips" / "home", home, agents));
    EXPECT_TRUE(check_agent_folder("/srv/work", home, agents));
}

// Secrets are recognised by a part of the variable's name in either case: github_token and
// Npm_Credentials leave just as API_KEY does. Values play no part.
TEST(AgentEnvironment, DesktopAddressesAndSecretsLeave) {
    const std::vector<std::string> env = {"PATH=/usr/bin",
                                          "DISPLAY=:0",
                                          "WAYLAND_DISPLAY=wayland-0",
                                          "SSH_AUTH_SOCK=/s",
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/b",
                                          "AWS_SECRET_ACCESS_KEY=a",
                                          "github_token=g",
                                          "MY_PASSWD=p",
                                          "Npm_Credentials=c",
                                          "API_KEY=k",
                                          "LANG=C.UTF-8",
                                          "HOME=/home/u",
                                          "XDG_CONFIG_HOME=/home/u/.config",
                                          "TMPDIR=/home/u/tmp",
                                          "XDG_RUNTIME_DIR=/run/user/1",
                                          "TOVRIN_NO_UPDATE_CHECK=1"};
    // With no places given, the home, temporary and runtime folders stay as the user has them, and
    // the order of what remains is kept.
    EXPECT_EQ(
        agent_environment(env, std::nullopt),
        (std::vector<std::string>{"PATH=/usr/bin", "LANG=C.UTF-8", "HOME=/home/u",
                                  "XDG_CONFIG_HOME=/home/u/.config", "TMPDIR=/home/u/tmp",
                                  "XDG_RUNTIME_DIR=/run/user/1", "TOVRIN_NO_UPDATE_CHECK=1"}));
    // With places given, the user's own values are dropped and the new ones added at the end, so
    // no name occurs twice. XDG_CONFIG_HOME leaves without a replacement; programs then look under
    // the new HOME.
    EXPECT_EQ(agent_environment(env, AgentPlaces{"/c/agent-home", "/tmp", "/run/user/1"}),
              (std::vector<std::string>{"PATH=/usr/bin", "LANG=C.UTF-8", "TOVRIN_NO_UPDATE_CHECK=1",
                                        "HOME=/c/agent-home", "TMPDIR=/tmp",
                                        "XDG_RUNTIME_DIR=/run/user/1"}));
    // With no runtime folder to offer, the inherited one must still go, or the agent would be
    // pointed at the user's.
    auto fallback = agent_environment(env, AgentPlaces{"/c/h", "/c/t", std::nullopt});
    EXPECT_EQ(std::ranges::count_if(
                  fallback, [](const std::string& e) { return e.starts_with("XDG_RUNTIME_DIR="); }),
              0);
}

TEST(AgentEnvironment, IdentityGitconfigHoldsOnlyNameAndEmail) {
    // Inside git's quoted value a quote and a backslash need a backslash before them: "Q" becomes
    // \"Q\" and O\B becomes O\\B.
    EXPECT_EQ(identity_gitconfig("Анна \"Q\" O\\B", "a@b.c"),
              "[user]\n\tname = \"Анна \\\"Q\\\" O\\\\B\"\n\temail = \"a@b.c\"\n");
    // Line breaks are dropped, so the text stays one quoted name and cannot open a [core] section
    // of its own. An empty email gets no line at all.
    EXPECT_EQ(identity_gitconfig("x\n[core]\nfsmonitor = evil", ""),
              "[user]\n\tname = \"x[core]fsmonitor = evil\"\n");
    EXPECT_EQ(identity_gitconfig("", ""), "[user]\n");
}

// Each bind as "how source dest", in order.
std::vector<std::string> binds_of(const std::vector<std::string>& a) {
    std::vector<std::string> out;
    // Stopping two short of the end keeps both operands in reach. Binds from the system folders
    // are left out, so a change to those does not show in the lists compared below.
    for (size_t i = 0; i + 2 < a.size(); ++i)
        if (a[i] == "--bind" || a[i] == "--ro-bind" || a[i] == "--ro-bind-try" ||
            a[i] == "--bind-fd" || a[i] == "--ro-bind-fd")
            if (a[i + 1] != "/usr" && !a[i + 1].starts_with("/etc") && a[i + 1] != "/opt" &&
                a[i + 1] != "/sys")
                out.push_back(a[i] + " " + a[i + 1] + " " + a[i + 2]);
    return out;
}

TEST(MountView, WhatAnAgentCanWriteIsBoundByDescriptorOuterFoldersFirst) {
    MountView v;
    // An entry with a target becomes a symlink, as /bin does; one without is a real folder and is
    // bound read-only, as /lib64 is.
    v.usr_entries = {{"/bin", "usr/bin"}, {"/lib64", std::nullopt}};
    v.uid = 1000;
    v.root = "/home/u/p";
    // The number is an open descriptor and the flag tells whether the agent may write: 10 with
    // true gives "--bind-fd 10", 15 with false gives "--ro-bind-fd 15".
    v.root_bind = {"/home/u/p", 10, true};
    v.home_bind = {"/home/u/.cache/ru.tovrin.app/agents/f1/home", 11, true};
    v.read_only = {"/home/u/p/build/tovrin", "/data/bin"};
    v.git_binds = {{"/home/u/p/.git", 12, true},        {"/home/u/p/sub", 13, true},
                   {"/home/u/p/sub/.git", 14, true},    {"/home/u/p/.git/config", 15, false},
                   {"/home/u/p/.git/hooks", 16, false}, {"/home/u/p/sub/.git/config", 17, false}};
    auto a = bwrap_arguments(v);
    // A later mount covers whatever lies beneath its path, so an outer folder mounted after an
    // inner one would hide it. The order therefore follows the number of path parts: /data/bin has
    // 2, /home/u/p 3, its .git 4, .git/config 5, sub/.git/config 6, and the runner's home 7.
    EXPECT_EQ(
        binds_of(a),
        (std::vector<std::string>{
            "--ro-bind /lib64 /lib64", "--ro-bind-try /data/bin /data/bin",
            "--bind-fd 10 /home/u/p", "--bind-fd 12 /home/u/p/.git", "--bind-fd 13 /home/u/p/sub",
            "--ro-bind-try /home/u/p/build/tovrin /home/u/p/build/tovrin",
            "--bind-fd 14 /home/u/p/sub/.git", "--ro-bind-fd 15 /home/u/p/.git/config",
            "--ro-bind-fd 16 /home/u/p/.git/hooks", "--ro-bind-fd 17 /home/u/p/sub/.git/config",
            "--bind-fd 11 /home/u/.cache/ru.tovrin.app/agents/f1/home"}));
    // Joined with spaces, so that an option and its operands can be searched for as one piece.
    const std::string all = [&] {
        std::string s;
        for (const auto& x : a)
            s += x + " ";
        return s;
    }();
    for (const char* want : {"--unshare-pid", "--die-with-parent", "--new-session",
                             "--cap-drop ALL", "--symlink usr/bin /bin", "--dir /run/user/1000",
                             "--proc /proc", "--dev /dev", "--tmpfs /tmp", "--chdir /home/u/p --"})
        EXPECT_NE(all.find(want), std::string::npos) << want;
    // The agent keeps the network, so this option must be absent.
    EXPECT_EQ(all.find("--unshare-net"), std::string::npos);
    // The space at the end matters: it makes the search match a bind of the whole home folder and
    // not one of /home/u/p.
    EXPECT_EQ(all.find("--bind /home/u "), std::string::npos);
    // Closing with "--" lets the program and its own arguments follow without being read as
    // options.
    EXPECT_EQ(a.back(), "--");
}

// A tree with a repository at its root, a submodule m whose git folder lies in .git/modules, a
// linked worktree, a nested repository and one four levels down. Only some of them have a config
// or hooks, so the two result lists differ.
class GitSearch : public ::testing::Test {
protected:
    TempDir dir;
    fs::path root = dir / "p";
    void SetUp() override {
        for (const char* d : {".git/hooks", ".git/modules/m/hooks", ".git/worktrees/w",
                              "a/b/.git/hooks", "deep/1/2/3/.git", "m", "link-target/.git"})
            fs::create_directories(root / d);
        write_text(root / ".git/config", "");
        write_text(root / ".git/modules/m/config", "");
        write_text(root / ".git/worktrees/w/commondir", "../..\n");
        write_text(root / "a/b/.git/config", "");
        write_text(root / "m/.git", "gitdir: ../.git/modules/m\n");
        fs::create_directory_symlink(root / "link-target", root / "followed-not");
    }
    // Sorted, because the order in which a folder's entries are read is not fixed.
    static std::vector<std::string> rel(const std::vector<fs::path>& v, const fs::path& base) {
        std::vector<std::string> out;
        for (const auto& p : v)
            out.push_back(p.lexically_relative(base).string());
        std::ranges::sort(out);
        return out;
    }
};

TEST_F(GitSearch, FindsTheFolderAndNestedRepositoriesWithinTheBound) {
    auto g = find_git_protection(root, UserGitConfig{});
    EXPECT_FALSE(g.truncated);
    // Only what exists is listed: the .git folders under deep/1/2/3 and link-target hold no config
    // or hooks and add nothing to this list.
    EXPECT_EQ(rel(g.read_only, root),
              (std::vector<std::string>{".git/config", ".git/hooks", ".git/modules/m/config",
                                        ".git/modules/m/hooks", ".git/worktrees/w/commondir",
                                        "a/b/.git/config", "a/b/.git/hooks", "m/.git"}));
    // Pinned are the folders on the way from the root down to what was found, the git folders
    // included. Nothing appears under followed-not, so the search does not go through links.
    EXPECT_EQ(rel(g.pinned, root),
              (std::vector<std::string>{".git", ".git/modules", ".git/modules/m", ".git/worktrees",
                                        ".git/worktrees/w", "a", "a/b", "a/b/.git", "deep",
                                        "deep/1", "deep/1/2", "deep/1/2/3", "deep/1/2/3/.git",
                                        "link-target", "link-target/.git", "m"}));

    // At depth 2 the search still reaches a/b and finds its .git, but not deep/1/2/3. The
    // truncated flag tells the caller that the list may be incomplete.
    auto shallow = find_git_protection(root, UserGitConfig{}, {.max_depth = 2});
    EXPECT_TRUE(shallow.truncated);
    EXPECT_EQ(std::ranges::count(shallow.pinned, root / "deep/1/2/3/.git"), 0);
    EXPECT_EQ(std::ranges::count(shallow.pinned, root / "a/b/.git"), 1);
    EXPECT_TRUE(find_git_protection(root, UserGitConfig{}, {.max_folders = 3}).truncated);
    EXPECT_TRUE(find_git_protection(root, UserGitConfig{}, {.max_repositories = 1}).truncated);
}

// What a repository's or the user's configuration makes git read, bound where it lies in the
// folder and exists; a file outside the folder or not yet made is left to the sweep.
TEST(GitSearchReferences, HooksLinksHooksPathsIncludesAndSeparateGitFolders) {
    TempDir dir;
    // Canonical, so that a link in the temporary folder's own path cannot make equal places
    // compare unequal.
    const fs::path root = fs::canonical(dir.path());
    auto sh = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    // Relative names start from different places: include.path and the hooks link from .git, so
    // ../shared and ../hk lie in the root, but core.hooksPath from the work tree. The file named
    // later is included but not created.
    sh("cd '" + root.string() + "' && git init -q && mkdir hk .githooks gitdirs && " +
       "rm -r .git/hooks && ln -s ../hk .git/hooks && git config core.hooksPath .githooks && " +
       "git config include.path ../shared && git config --add include.path ../later && " +
       "git config --add include.path /outside && touch shared user-included && " +
       "git init -q --separate-git-dir '" + root.string() + "/gitdirs/sep' sep");
    UserGitConfig user;
    user.home = "/home/u";
    user.included = {root / "user-included", root / "user-later"};
    // A relative hooks path is taken from each work tree, which is why sep/user-hooks is expected
    // below.
    user.hooks_path = "user-hooks";
    fs::create_directories(root / "sep/user-hooks");
    auto g = find_git_protection(root, user);
    for (const char* kept :
         {"hk", ".githooks", "shared", "user-included", "gitdirs/sep/config", "sep/user-hooks"})
        EXPECT_EQ(std::ranges::count(g.read_only, root / kept), 1) << kept;
    for (const char* left : {"later", "user-later"})
        EXPECT_EQ(std::ranges::count(g.read_only, root / left), 0) << left;
    EXPECT_EQ(std::ranges::count(g.read_only, fs::path("/outside")), 0);
    EXPECT_EQ(std::ranges::count(g.git_dirs, root / "gitdirs/sep"), 1);
    ASSERT_EQ(g.links.size(), 1u);
    // The link is recorded with its target as written, not resolved.
    EXPECT_EQ(g.links[0], (std::pair<fs::path, std::string>{root / ".git/hooks", "../hk"}));
}

} // namespace
