// Each runner's home, and the app's writes into places an agent can write: no link followed.
#include "agent/agent_home.hpp"
#include "platform/no_follow.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
namespace fs = std::filesystem;

namespace {

// agent_dir_in only joins text, so valid_agent_key is what keeps a key from naming a place other
// than its own folder under agents.
TEST(AgentDir, OneFolderPerKeyAndNoKeyThatNamesAnother) {
    EXPECT_EQ(agent_dir_in("/c/ru.tovrin.app", "3f9a"), "/c/ru.tovrin.app/agents/3f9a");
    EXPECT_EQ(agent_dir_in("/c/ru.tovrin.app", "clips"), "/c/ru.tovrin.app/agents/clips");
    // Letters of both cases, digits, dash and underscore pass, and so does a key of 32 characters.
    for (const char* good : {"clips", "0123456789abcdef0123456789abcdef", "a-b_C"})
        EXPECT_TRUE(valid_agent_key(good)) << good;
    // Joined to the agents folder, "" and "." would name that folder itself, ".." its parent and
    // "a/b" a place one level deeper. A leading dot is refused even where the rest is a plain
    // word.
    for (const char* bad : {"", ".", "..", "a/b", "../x", "a b", "a\nb", ".hidden"})
        EXPECT_FALSE(valid_agent_key(bad)) << bad;
    // The letters are all allowed, so only the length can refuse this one.
    EXPECT_FALSE(valid_agent_key(std::string(65, 'a')));
}

TEST(AgentDir, TheUsersGitFilesAsGitFindsThem) {
    EXPECT_EQ(user_git_configs("/home/u", std::nullopt),
              (std::vector<fs::path>{"/home/u/.gitconfig", "/home/u/.config/git/config"}));
    // An empty config folder counts as unset. Joined as it stands, it would give a relative
    // git/config instead of the one under /home/u/.config.
    EXPECT_EQ(user_git_configs("/home/u", ""),
              (std::vector<fs::path>{"/home/u/.gitconfig", "/home/u/.config/git/config"}));
    // The second argument moves git/config only; .gitconfig stays in the home folder.
    EXPECT_EQ(user_git_configs("/home/u", "/x/conf"),
              (std::vector<fs::path>{"/home/u/.gitconfig", "/x/conf/git/config"}));
}

// Gives a test a home folder to plant links in, a descriptor open on it, and a file outside whose
// text must survive.
class NoFollow : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, as home is, so dir has to stay declared before them: members are initialised
    // in declaration order.
    fs::path outside = dir / "outside.txt";
    fs::path home = dir / "home";
    platform::UniqueFd home_fd;
    void SetUp() override {
        write_text(outside, "the user's\n");
        fs::create_directories(home);
        home_fd.reset(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
};

TEST_F(NoFollow, AReplacedFileNeverWritesThroughWhatIsPlantedUnderItsNames) {
    struct Case {
        const char* name;
        bool folder; // a folder holding a link, else a link to the user's file
    };
    // The links are planted at the final name and at the .tmp name beside it, first bare and then
    // inside a folder that has to be cleared away.
    for (const Case& c : std::initializer_list<Case>{{".gitconfig.tmp", false},
                                                     {".gitconfig", false},
                                                     {".gitconfig.tmp", true},
                                                     {".gitconfig", true}}) {
        fs::remove_all(home);
        fs::create_directories(home);
        // The old descriptor still refers to the folder just removed, so it has to be opened again
        // on the new one.
        home_fd.reset(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (c.folder) {
            fs::create_directories(home / c.name);
            fs::create_symlink(outside, home / c.name / "link");
        } else {
            fs::create_symlink(outside, home / c.name);
        }
        // With a link or a folder at the name itself, the read has to fail rather than return the
        // user's text.
        if (std::string_view(c.name) == ".gitconfig") {
            EXPECT_FALSE(platform::read_file_at(home_fd.get(), ".gitconfig")) << "not read";
        }
        ASSERT_TRUE(platform::replace_file_at(home_fd.get(), ".gitconfig", "[user]\n")) << c.name;
        EXPECT_EQ(read_text(outside), "the user's\n") << c.name;
        EXPECT_FALSE(fs::is_symlink(home / ".gitconfig")) << c.name;
        // symlink_status looks at the name itself, so a leftover link with no target would be
        // noticed too.
        EXPECT_FALSE(fs::exists(fs::symlink_status(home / ".gitconfig.tmp"))) << c.name;
        EXPECT_EQ(*platform::read_file_at(home_fd.get(), ".gitconfig"), "[user]\n") << c.name;
    }
}

TEST_F(NoFollow, ATreeIsRemovedWithItsLinksAsLinks) {
    fs::create_directories(dir / "keep");
    write_text(dir / "keep/file", "kept\n");
    fs::create_directories(home / "a/b");
    write_text(home / "a/b/f", "x");
    fs::create_directory_symlink(dir / "keep", home / "a/to-keep");
    fs::create_symlink(outside, home / "to-outside");
    // Without write permission on a/b its file f cannot be unlinked by an ordinary user, so the
    // removal has to restore that permission first.
    fs::permissions(home / "a/b", fs::perms::owner_read | fs::perms::owner_exec);
    // The path is absolute, so AT_FDCWD plays no part in finding it.
    ASSERT_TRUE(platform::remove_tree_at(AT_FDCWD, home.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home)));
    EXPECT_EQ(read_text(dir / "keep/file"), "kept\n");
    EXPECT_EQ(read_text(outside), "the user's\n");
    EXPECT_TRUE(platform::remove_tree_at(AT_FDCWD, home.string())) << "absent is done";
}

TEST_F(NoFollow, AFolderIsOpenedWithNoLinkOnTheWayAndCheckedByName) {
    fs::create_directories(dir / "real/inner");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The canonical path has no link in it, so the refusals further down come from the planted
    // one.
    const fs::path real = fs::canonical(dir / "real");
    auto fd = platform::open_no_links(real / "inner");
    ASSERT_TRUE(fd) << fd.error();
    EXPECT_TRUE(platform::is_folder_named(fd->get(), real / "inner"));
    EXPECT_FALSE(platform::is_folder_named(fd->get(), real));
    // A link is refused in the middle of the path and, on the next line, as its last part.
    EXPECT_FALSE(platform::open_no_links(real.parent_path() / "link" / "inner"));
    EXPECT_FALSE(platform::open_no_links(real.parent_path() / "link"));
    auto file = platform::open_no_links(outside);
    ASSERT_TRUE(file);
    EXPECT_FALSE(platform::is_folder_named(file->get(), outside)) << "a file is no folder";
    // Moved away after the open: the descriptor follows the folder, the name no longer does.
    fs::rename(real / "inner", real / "moved");
    // The name has to be looked up afresh for this answer; the descriptor alone is still a valid
    // folder.
    EXPECT_FALSE(platform::is_folder_named(fd->get(), real / "inner"));
}

} // namespace
