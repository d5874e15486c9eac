#include "platform/shared_memory.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/vfs.h>

using namespace tovrin;
using tovrin::test::TempDir;

TEST(SharedMemory, FilledThroughItsDescriptorAndSealed) {
    TempDir dir;
    std::ofstream(dir.path() / "f") << "file bytes";
    platform::UniqueFd file(::open((dir.path() / "f").c_str(), O_RDONLY | O_CLOEXEC));

    auto m = platform::SharedMemory::create();
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->append(std::string(4, '\0')));
    auto got = m->append_file(file.get(), 4);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 4u);
    ASSERT_TRUE(m->append_file(file.get(), 100)); // the rest, up to the end
    ASSERT_TRUE(m->write_at(0, "head"));
    EXPECT_FALSE(m->share()) << "nothing is shared before sealing";
    ASSERT_TRUE(m->seal());
    EXPECT_EQ(m->view(), "headfile bytes");

    auto fd = m->share();
    ASSERT_TRUE(fd);
    EXPECT_EQ(::write(fd->get(), "x", 1), -1) << "sealed against writing";
    EXPECT_NE(::ftruncate(fd->get(), 1), 0) << "sealed against shrinking";
    auto other = platform::SharedMemory::open_sealed(std::move(*fd));
    ASSERT_TRUE(other);
    std::string copy(other->size(), '\0');
    ASSERT_TRUE(other->copy_to(copy.data()));
    EXPECT_EQ(copy, "headfile bytes");
}

TEST(SharedMemory, ReceivedDescriptorsMustBeSealed) {
    platform::UniqueFd plain(::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_EQ(::write(plain.get(), "abc", 3), 3);
    EXPECT_EQ(platform::SharedMemory::open_sealed(std::move(plain)).error(),
              "shared memory is not sealed");

    platform::UniqueFd partly(::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_EQ(::fcntl(partly.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_WRITE), 0);
    EXPECT_FALSE(platform::SharedMemory::open_sealed(std::move(partly))) << "could still shrink";

    for (std::string bytes : {std::string(), std::string(1, '\xff'), std::string(8193, 'z')}) {
        auto copy = platform::SharedMemory::copy_of(bytes);
        ASSERT_TRUE(copy && copy->sealed());
        auto fd = copy->share();
        ASSERT_TRUE(fd);
        auto mapped = platform::SharedMemory::open_sealed(std::move(*fd));
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->view(), bytes);
    }
}

namespace {

struct Piece {
    bool file;
    std::string bytes;
};

// Memory holding the pieces that are not files, with a span for each file piece.
platform::MemoryAndFiles pieced(const TempDir& dir, const std::vector<Piece>& pieces) {
    platform::MemoryAndFiles out{*platform::SharedMemory::create(), {}};
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.file) {
            auto path = dir.path() / ("f" + std::to_string(i));
            std::ofstream(path) << p.bytes;
            out.files.push_back({platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), at,
                                 p.bytes.size()});
        } else {
            EXPECT_TRUE(out.memory.append(p.bytes));
        }
        at += p.bytes.size();
    }
    EXPECT_TRUE(out.memory.seal());
    return out;
}

std::string assembled(const platform::MemoryAndFiles& m) {
    std::string out(m.size(), '\0');
    auto copied = m.copy_to(out.data());
    return copied ? out : "error: " + copied.error();
}

} // namespace

TEST(MemoryAndFiles, FilesLandInTheirPlaces) {
    const std::vector<std::vector<Piece>> cases = {
        {{false, "head"}, {true, "file one"}, {false, "mid"}, {true, "two"}, {false, "tail"}},
        {{true, "starts with a file"}, {false, "then memory"}},
        {{false, "ends with"}, {true, " two files"}, {true, " side by side"}},
        {{true, ""}, {false, "empty file first"}},
        {{false, "memory alone"}},
    };
    for (const auto& pieces : cases) {
        // File names come from the piece index, so each case gets a folder of its own.
        TempDir dir;
        std::string want;
        for (const Piece& p : pieces)
            want += p.bytes;
        EXPECT_EQ(assembled(pieced(dir, pieces)), want);
    }
}

// Read without waiting, a file the disk would have to be waited for is refused; waiting,
// it is read.
TEST(MemoryAndFiles, AFileNotInMemoryIsLeftWhenNotWaiting) {
    TempDir dir;
    const std::string body(1 << 20, 'z');
    auto m = pieced(dir, {{false, "h"}, {true, body}});
    std::string out(m.size(), '\0');
    ASSERT_TRUE(m.copy_to(out.data(), false)) << "a file just written is in memory";
    EXPECT_EQ(out, "h" + body);
    const int fd = m.files[0].fd.get();
    ASSERT_EQ(::fdatasync(fd), 0);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "tmpfs keeps every file in memory";
    auto copied = m.copy_to(out.data(), false);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), platform::file_not_in_memory);
    out.assign(m.size(), '\0');
    ASSERT_TRUE(m.copy_to(out.data()));
    EXPECT_EQ(out, "h" + body);
}

TEST(MemoryAndFiles, AFileThatChangedSizeIsRefused) {
    TempDir dir;
    auto m = pieced(dir, {{false, "h"}, {true, "abcdef"}, {false, "t"}});
    auto file = dir.path() / "f1";
    EXPECT_EQ(assembled(m), "habcdeft");
    std::ofstream(file, std::ios::app) << "g";
    EXPECT_EQ(assembled(m), "error: " + std::string(platform::file_changed)) << "grown";
    ASSERT_EQ(::truncate(file.c_str(), 3), 0);
    EXPECT_EQ(assembled(m), "error: " + std::string(platform::file_changed)) << "shrunk";
    ASSERT_EQ(::truncate(file.c_str(), 6), 0);
    EXPECT_EQ(assembled(m), std::string("h\0\0\0\0\0\0t", 8).replace(1, 3, "abc"))
        << "same size again: read as it is now";
}

TEST(MemoryAndFiles, SpansOutsideTheWholeAreRefused) {
    TempDir dir;
    auto overlapping = pieced(dir, {{false, "ab"}, {true, "cd"}, {true, "ef"}});
    // "cd" takes positions 2 and 3, so a span starting at 3 runs into it.
    overlapping.files[1].at = 3;
    EXPECT_EQ(assembled(overlapping), "error: file spans overlap");
    auto past = pieced(dir, {{false, "ab"}, {true, "cd"}});
    // Everything before position 5 would have to come from the memory, which holds just 2 bytes.
    past.files[0].at = 5;
    EXPECT_EQ(assembled(past), "error: read past the end of shared memory");
}
