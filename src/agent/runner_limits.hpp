#pragma once
// What one runner may take of the machine: its tasks and its /tmp.
#include <cstdint>

namespace tovrin::agent {

// Processes and threads of a runner's whole tree: a parallel build, npm and a dev server fit
// many times over; a fork bomb stops there, far below what the user's desktop needs.
inline constexpr std::uint64_t runner_task_limit = 4096;

// The runner's /tmp, a tmpfs in memory: an eighth of it, within 512 MiB and 4 GiB, so that
// a few runners filling theirs leave the desktop its memory.
std::uint64_t runner_tmp_bytes(std::uint64_t memory_bytes);
// The same for this machine's memory.
std::uint64_t runner_tmp_bytes();

} // namespace tovrin::agent
