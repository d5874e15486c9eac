#include "platform/shared_memory.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>

using namespace tovrin;
using tovrin::test::TempDir;

TEST(SharedMemory, FilledThroughItsDescriptorAndSealed) {
    TempDir dir;
    std::ofstream(dir.path() / "f") << "file bytes";
    UniqueFd file(::open((dir.path() / "f").c_str(), O_RDONLY | O_CLOEXEC));

    auto m = SharedMemory::create();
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
    auto other = SharedMemory::open_sealed(std::move(*fd));
    ASSERT_TRUE(other);
    std::string copy(other->size(), '\0');
    ASSERT_TRUE(other->copy_to(copy.data()));
    EXPECT_EQ(copy, "headfile bytes");
}

TEST(SharedMemory, ReceivedDescriptorsMustBeSealed) {
    UniqueFd plain(::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_EQ(::write(plain.get(), "abc", 3), 3);
    EXPECT_EQ(SharedMemory::open_sealed(std::move(plain)).error(), "shared memory is not sealed");

    UniqueFd partly(::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_EQ(::fcntl(partly.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_WRITE), 0);
    EXPECT_FALSE(SharedMemory::open_sealed(std::move(partly))) << "could still shrink";

    for (std::string bytes : {std::string(), std::string(1, '\xff'), std::string(8193, 'z')}) {
        auto copy = SharedMemory::copy_of(bytes);
        ASSERT_TRUE(copy && copy->sealed());
        auto fd = copy->share();
        ASSERT_TRUE(fd);
        auto mapped = SharedMemory::open_sealed(std::move(*fd));
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->view(), bytes);
    }
}
