#include "agent/confinement.hpp"
#include "agent/runner_limits.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::agent;

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

TEST(RunnerTmp, AnEighthOfMemoryWithinItsBounds) {
    struct Case {
        std::uint64_t memory, tmp;
    };
    for (const auto& c : {Case{0, 512 * mib}, Case{2048 * mib, 512 * mib},
                          Case{16384 * mib, 2048 * mib}, Case{65536 * mib, 4096 * mib}})
        EXPECT_EQ(runner_tmp_bytes(c.memory), c.tmp) << c.memory;
}

// bwrap's --size applies to the mount option that follows it.
TEST(RunnerTmp, TheSizeGoesJustBeforeTheTmpfs) {
    MountView v;
    v.root = "/home/u/p";
    v.root_bind = {"/home/u/p", 5, true};
    v.home_bind = {"/home/u/.cache/h", 6, true};
    const auto plain = bwrap_arguments(v);
    EXPECT_EQ(std::ranges::find(plain, "--size"), plain.end());
    v.tmp_bytes = 1024 * mib;
    const auto a = bwrap_arguments(v);
    auto at = std::ranges::find(a, "--size");
    ASSERT_GT(std::distance(at, a.end()), 3);
    EXPECT_EQ(*(at + 1), "1073741824");
    EXPECT_EQ(*(at + 2), "--tmpfs");
    EXPECT_EQ(*(at + 3), "/tmp");
}

} // namespace
