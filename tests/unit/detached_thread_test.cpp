// A thread the system cannot give is an error of the one caller, not an exception.
#include "core/detached_thread.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovrin;

namespace {

// In a child as a user with no task to spare, as under a fork bomb of that user's.
TEST(DetachedThread, NoThreadToGiveIsAnError) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to become a user whose limit binds";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit none{1, 1};
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0)
            ::_exit(2);
        auto started = start_detached([] {});
        ::_exit(!started && started.error() == "Resource temporarily unavailable (os error 11)"
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
