#include "folder/registry.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <thread>

using namespace tovrin;
using namespace tovrin::folder;
using tovrin::test::TempDir;

namespace {
// The loaded map is the starting content and make does not read the file itself, so memory and
// disk may differ until the next save.
Folders make(const TempDir& dir, FolderMap loaded = {}) {
    return Folders(std::string(32, 'a'), std::move(loaded), dir / "folders.json");
}
} // namespace

TEST(Registry, SamePathSameIdAndCaseMatters) {
    TempDir dir;
    auto f = make(dir);
    auto a = f.register_folder("/x/Proj");
    auto b = f.register_folder("/x/Proj");
    // A difference in letter case makes another folder, so three calls leave two entries.
    auto c = f.register_folder("/x/proj");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_EQ(f.snapshot().size(), 2u);
}

TEST(Registry, SavesEveryRegistrationAndForget) {
    TempDir dir;
    auto f = make(dir);
    // The quote in the path has to come out escaped. The saved form maps an id to a pair of path
    // and last-used time, and the time is taken from the snapshot because it comes from the clock.
    auto id = *f.register_folder("/a\"b");
    EXPECT_EQ(test::read_text(dir / "folders.json"),
              "{\"" + id + "\":[\"/a\\\"b\"," + std::to_string(f.snapshot().at(id).last_used) +
                  "]}");
    // A save goes through this temporary name, and nothing may remain under it afterwards.
    EXPECT_FALSE(std::filesystem::exists(dir / "folders.tmp"));
    f.forget(id);
    EXPECT_EQ(test::read_text(dir / "folders.json"), "{}");
}

TEST(Registry, ForgetUnknownDoesNotRewrite) {
    TempDir dir;
    // No save would produce this text, so finding it intact proves that the file was not
    // rewritten.
    test::write_text(dir / "folders.json", "sentinel");
    auto f = make(dir);
    f.forget("nope");
    EXPECT_EQ(test::read_text(dir / "folders.json"), "sentinel");
}

TEST(Registry, EvictsOldestAndLookupRefreshes) {
    TempDir dir;
    FolderMap loaded;
    // Fills the registry exactly to its limit, with times 1000 to 1063 in the order of the ids.
    for (int i = 0; i < 64; ++i)
        loaded["id" + std::to_string(i)] = {"/p" + std::to_string(i), 1000u + i};
    auto f = make(dir, loaded);
    // id0 is the oldest, but a lookup refreshes it in memory only.
    ASSERT_TRUE(f.folder_path("id0"));
    // One entry has to make room. With id0 refreshed by the lookup, id1 at 1001 is the oldest and
    // goes.
    auto fresh = f.register_folder("/new");
    ASSERT_TRUE(fresh);
    auto snap = f.snapshot();
    EXPECT_EQ(snap.size(), 64u);
    EXPECT_TRUE(snap.count("id0"));
    EXPECT_FALSE(snap.count("id1"));
    EXPECT_TRUE(snap.count(*fresh));
}

TEST(Registry, HundredLoadedTrimmedOnNextRegistration) {
    TempDir dir;
    FolderMap loaded;
    for (int i = 0; i < 100; ++i)
        loaded["id" + std::to_string(i)] = {"/p" + std::to_string(i), 1000u + i};
    test::write_text(dir / "folders.json", render_folders(loaded));
    auto f = make(dir, load_folders(dir / "folders.json"));
    // Loading keeps all 100 entries although that is over the limit.
    EXPECT_EQ(f.snapshot().size(), 100u);
    auto id = f.register_folder("/new");
    auto snap = f.snapshot();
    EXPECT_EQ(snap.size(), 64u);
    EXPECT_TRUE(snap.count(*id));
    // 100 loaded and 1 new make 101, so trimming to 64 removes the 37 oldest, id0 to id36.
    for (int i = 0; i < 37; ++i)
        EXPECT_FALSE(snap.count("id" + std::to_string(i))) << i;
    EXPECT_EQ(load_folders(dir / "folders.json").size(), 64u);
}

TEST(Registry, MalformedFileLoadsEmptyAndIsReplaced) {
    TempDir dir;
    // A negative time, a fractional time and text after the closing brace each spoil the whole
    // file; no entry is salvaged.
    for (const char* text : {R"({"a":["/p",-1]})", R"({"a":["/p",1.5]})", R"({"a":["/p",1]}x)"}) {
        test::write_text(dir / "folders.json", text);
        auto f = make(dir, load_folders(dir / "folders.json"));
        EXPECT_TRUE(f.snapshot().empty()) << text;
        // Loading leaves the bad text where it is. The next registration is what replaces it.
        EXPECT_EQ(test::read_text(dir / "folders.json"), text);
        f.register_folder("/q");
        EXPECT_EQ(load_folders(dir / "folders.json").size(), 1u);
    }
    EXPECT_TRUE(load_folders(dir / "absent.json").empty());
}

TEST(Registry, UnknownFolderAndRoot) {
    TempDir dir;
    auto f = make(dir);
    EXPECT_EQ(f.folder_path("x").error(), "unknown folder");
    // A path that does not exist and a path to a plain file give the same error.
    EXPECT_EQ(folder_root((dir / "gone").string()).error(), "missing");
    test::write_text(dir / "file", "x");
    EXPECT_EQ(folder_root((dir / "file").string()).error(), "missing");
    // A link to a folder is accepted, and the result is the target's path instead of the link's.
    std::filesystem::create_directory_symlink(dir.path(), dir / "link");
    EXPECT_EQ(*folder_root((dir / "link").string()), dir.path());
}

TEST(Registry, ConcurrentSavesLeaveACompleteFile) {
    TempDir dir;
    auto f = make(dir);
    std::vector<std::thread> threads;
    // Four threads register 50 distinct paths each, 200 in all, so saves compete and eviction runs
    // among them.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                f.register_folder("/t" + std::to_string(t) + "/" + std::to_string(i));
        });
    for (auto& t : threads)
        t.join();
    // parse_folders reports a broken file as a failure, where load_folders would turn it into an
    // empty map.
    auto loaded = parse_folders(test::read_text(dir / "folders.json"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), 64u);
}

TEST(Registry, SaveThatCannotReplaceTheFileLeavesNoTemporaryFile) {
    TempDir dir;
    // folders.json is a directory: the rename over it fails after the temporary is written.
    std::filesystem::create_directories(dir / "folders.json" / "x");
    auto f = make(dir);
    // Registration still returns an id although the file could not be replaced.
    ASSERT_TRUE(f.register_folder("/x/Proj"));
    EXPECT_FALSE(std::filesystem::exists(dir / "folders.tmp"));
}

TEST(Registry, ForgetManyIsOneChangeAndListenersFollow) {
    TempDir dir;
    auto f = make(dir);
    int changes = 0;
    {
        // The handle has to be kept: notices stop when it is destroyed at the end of this block.
        auto subscription = f.on_change([&] { ++changes; });
        auto a = *f.register_folder("/a");
        auto b = *f.register_folder("/b");
        auto c = *f.register_folder("/c");
        EXPECT_EQ(changes, 3);
        // An unknown id is skipped without failing the call, and the result counts just the ids
        // that were removed.
        EXPECT_EQ(f.forget_many({a, "unknown", b}), 2u);
        EXPECT_EQ(changes, 4); // one save, one notice
        EXPECT_EQ(test::read_text(dir / "folders.json"),
                  "{\"" + c + "\":[\"/c\"," + std::to_string(f.snapshot().at(c).last_used) + "]}");
        EXPECT_EQ(f.forget_many({a, b}), 0u);
        f.forget("unknown");
        EXPECT_EQ(changes, 4); // nothing removed: no save, no notice
        ASSERT_TRUE(f.folder_path(c));
        EXPECT_EQ(changes, 4); // a lookup is no change
    }
    f.register_folder("/d");
    EXPECT_EQ(changes, 4); // the subscription has gone
}
