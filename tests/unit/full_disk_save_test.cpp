// The app's own files on a full file system: the old file stays whole, no temporary file is
// left, and the log says which file was not saved.
#include "folder/registry.hpp"
#include "permission/store.hpp"
#include "platform/dirs.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

using namespace tovrin;
using tovrin::test::read_text;
using tovrin::test::TempDir;
using tovrin::test::tree_of;
using tovrin::test::write_text;
namespace fs = std::filesystem;

namespace {

// A 64 KiB tmpfs, filled to the last byte by `fill`.
class FullDisk : public ::testing::Test {
protected:
    // Declared before disk, which is built from it. The directory is removed only after TearDown
    // has unmounted the file system inside it.
    TempDir dir;
    fs::path disk = dir / "disk";
    // TearDown runs even when SetUp skips the test, so it has to know whether there is anything to
    // unmount.
    bool mounted = false;

    void SetUp() override {
        fs::create_directory(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "no small file system: mount refused (needs root)";
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(disk.c_str(), MNT_DETACH);
    }
    void fill() {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        // Whole blocks go in until a write fails; the single bytes after them use up whatever a
        // block no longer fits into.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        for (char c = 'f'; ::write(fd, &c, 1) == 1;) {
        }
        ::close(fd);
    }
};

struct Save {
    const char* file;
    // Rewrites the file at that path, each time with other contents.
    std::function<void(const fs::path&, int)> save;
    bool logged = true; // its owner names it in a warning
};

// Sorted because directory_iterator gives no fixed order, and two of these lists are compared.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
}

// Each save runs once with room, to make the old file, and once after the disk is full. The two
// runs must write different contents, or a save that got through would look like one that failed:
// the camera answer, for instance, is true for 0 and false for 1.
TEST_F(FullDisk, EachSaveKeepsTheOldFileAndSaysSo) {
    const std::vector<Save> saves = {
        {"folders.json",
         [](const fs::path& file, int n) {
             // The owner is built and destroyed within the call, so what it logs on the way out is
             // captured as well.
             folder::Folders folders("key", {}, file);
             (void)folders.register_folder("/home/u/folder-" + std::to_string(n));
         }},
        {"permissions.json",
         [](const fs::path& file, int n) {
             permission::Store store(file);
             store.remember("https://example.org", permission::Kind::camera, n % 2 == 0);
         }},
        {"shared-save",
         [](const fs::path& file, int n) {
             (void)platform::write_file_atomic(file, file.string() + ".tmp",
                                               std::string(4096, static_cast<char>('a' + n)));
         },
         false},
    };
    std::map<std::string, std::string> old;
    for (const auto& s : saves) {
        s.save(disk / s.file, 0);
        old[s.file] = read_text(disk / s.file);
    }
    fill();
    // Taken after filling, so that the filler is in both lists and only a leftover temporary file
    // can make them differ.
    const auto before = names_in(disk);
    for (const auto& s : saves) {
        ::testing::internal::CaptureStderr();
        s.save(disk / s.file, 1);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_text(disk / s.file), old[s.file]) << s.file;
        if (s.logged) {
            // The warning must carry the system's own text for a full disk, so a save that failed
            // for another reason does not pass.
            EXPECT_NE(log.find(std::string(s.file) + " not saved, the old file kept: No space "
                                                     "left on device"),
                      std::string::npos)
                << log;
        }
    }
    EXPECT_EQ(names_in(disk), before);
}

} // namespace
