// The program gets the descriptors it is handed and no other of the app's.
#include "platform/confined_spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tovrin;

TEST(ConfinedSpawn, PassesOnlyTheNamedDescriptors) {
    int passed[2], kept[2];
    // Marked close-on-exec, so the descriptor reaches the program only if the spawn itself sees to
    // it.
    ASSERT_EQ(::pipe2(passed, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(kept, 0), 0); // inheritable, still closed in the child
    // The script uses the app's own descriptor numbers: the passed one must keep its number, and
    // the kept one must be missing from /proc/self/fd for the exit code to be 0.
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
    // The write end is closed by now, so a child that wrote nothing gives 0 here instead of
    // blocking the test.
    EXPECT_EQ(::read(passed[0], buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "hello\n");
    for (int fd : {passed[0], kept[0], kept[1]})
        ::close(fd);
}

TEST(ConfinedSpawn, RefusesAStandardDescriptor) {
    platform::ConfinedSpawnOptions opts{.argv = {"/bin/true"}, .env = {}, .cwd = "/"};
    // Descriptor 1 is standard output; asking to pass it gives an error and no child.
    opts.pass_fds = {1};
    EXPECT_FALSE(platform::spawn_confined(opts));
}

// The limit binds the program's own user namespace, where it is still the user it was.
TEST(ConfinedSpawn, ATaskLimitInAUserNamespaceOfItsOwn) {
    platform::ConfinedSpawnOptions opts{
        .argv = {"/bin/bash", "-c", "ulimit -u; id -u; readlink /proc/self/ns/user"},
        .env = {"PATH=/usr/bin:/bin"},
        .cwd = "/"};
    opts.task_limit = 321;
    auto run = platform::run_confined(opts);
    ASSERT_TRUE(run) << run.error();
    // Where a user namespace cannot be had the run ends with 126, and the test is skipped instead
    // of failing.
    if (run->code == 126)
        GTEST_SKIP() << "no user namespace here: " << run->output;
    // readlink writes no terminator; the zeroed last byte provides it.
    char own[64] = {};
    ASSERT_GT(::readlink("/proc/self/ns/user", own, sizeof own - 1), 0);
    const std::string head = "321\n" + std::to_string(::getuid()) + "\n";
    EXPECT_TRUE(run->output.starts_with(head)) << run->output;
    EXPECT_EQ(run->output.find(own), std::string::npos) << run->output;
}
