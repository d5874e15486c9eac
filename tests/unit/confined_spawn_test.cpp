// The program gets the descriptors it is handed and no other of the app's.
#include "platform/confined_spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tovrin;

TEST(ConfinedSpawn, PassesOnlyTheNamedDescriptors) {
    int passed[2], kept[2];
    ASSERT_EQ(::pipe2(passed, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(kept, 0), 0); // inheritable, still closed in the child
    const std::string script = "echo hello >&" + std::to_string(passed[1]) +
                               " && ! [ -e /proc/self/fd/" + std::to_string(kept[1]) + " ]";
    platform::ConfinedSpawnOptions opts{
        .argv = {"/bin/sh", "-c", script}, .env = {"PATH=/usr/bin:/bin"}, .cwd = "/"};
    opts.pass_fds = {passed[1]};
    auto run = platform::run_confined(opts);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->code, 0) << run->output;
    ::close(passed[1]);
    char buf[16] = {};
    EXPECT_EQ(::read(passed[0], buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "hello\n");
    for (int fd : {passed[0], kept[0], kept[1]})
        ::close(fd);
}

TEST(ConfinedSpawn, RefusesAStandardDescriptor) {
    platform::ConfinedSpawnOptions opts{.argv = {"/bin/true"}, .env = {}, .cwd = "/"};
    opts.pass_fds = {1};
    EXPECT_FALSE(platform::spawn_confined(opts));
}
