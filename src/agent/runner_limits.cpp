/*
 * Sizes a runner's /tmp from physical memory.
 */
#include "agent/runner_limits.hpp"

#include <algorithm>
#include <unistd.h>

namespace tovrin::agent {

std::uint64_t runner_tmp_bytes(std::uint64_t memory_bytes) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    // 16 GiB gives 2 GiB; 2 GiB would give 256 MiB and is raised to 512 MiB; 64 GiB is cut to 4
    // GiB.
    return std::clamp<std::uint64_t>(memory_bytes / 8, 512 * mib, 4096 * mib);
}

std::uint64_t runner_tmp_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t memory =
        pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                              : 0;
    // Unknown memory counts as 0 and so gets the lower bound.
    return runner_tmp_bytes(memory);
}

} // namespace tovrin::agent
