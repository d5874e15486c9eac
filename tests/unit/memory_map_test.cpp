#include "platform/memory_map.hpp"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// A heap, a reserved range split in three by advice, a guard after it, a file mapping
// and a lone anonymous mapping after a gap.
constexpr std::string_view maps =
    "55af0000-55af1000 rw-p 00000000 00:00 0                          [heap]\n"
    "7ef000000000-7ef00a000000 rw-p 00000000 00:00 0 \n"
    "7ef00a000000-7ef00c000000 rw-p 00000000 00:00 0\n"
    "7ef00c000000-7effececd000 rw-p 00000000 00:00 0 \n"
    "7effececd000-7f0000000000 ---p 00000000 00:00 0 \n"
    "7f0000000000-7f0000001000 rw-p 00000000 fe:00 1488 /usr/lib/libx.so\n"
    "7f0000001000-7f0000002000 rw-p 00000000 00:00 0\n"
    "7f0000004000-7f0000005000 rw-s 00000000 00:01 77 /memfd:tovrin (deleted)\n"
    "7f0000008000-7f0000009000 rw-p 00000000 00:00 0\n";

TEST(MemoryMap, AnonymousRunAround) {
    struct Case {
        uintptr_t address;
        std::optional<std::pair<uintptr_t, uintptr_t>> run;
    };
    const Case cases[] = {
        {0x7ef000000000, std::pair{0x7ef000000000, 0x7effececd000}},
        {0x7ef00b000000, std::pair{0x7ef000000000, 0x7effececd000}},
        {0x7effececcfff, std::pair{0x7ef000000000, 0x7effececd000}},
        {0x7effececd000, std::nullopt},                              // the guard
        {0x55af0800, std::nullopt},                                  // named [heap]
        {0x7f0000000800, std::nullopt},                              // a file
        {0x7f0000001800, std::pair{0x7f0000001000, 0x7f0000002000}}, // after a file
        {0x7f0000004800, std::nullopt},                              // shared memory
        {0x7f0000008000, std::pair{0x7f0000008000, 0x7f0000009000}}, // last line
        {0x7f0000003000, std::nullopt},                              // in a gap
        {0x1000, std::nullopt},
    };
    for (const Case& c : cases) {
        auto run = platform::anonymous_run_around(maps, c.address);
        ASSERT_EQ(run.has_value(), c.run.has_value()) << std::hex << c.address;
        if (run) {
            EXPECT_EQ(run->begin, c.run->first) << std::hex << c.address;
            EXPECT_EQ(run->end, c.run->second) << std::hex << c.address;
        }
    }
    EXPECT_FALSE(platform::anonymous_run_around("", 0x1000));
    EXPECT_FALSE(platform::anonymous_run_around("garbage\n12-\n-34 rw-p\n", 0x12));
}

} // namespace
} // namespace tovrin
