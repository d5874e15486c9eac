#pragma once
// Landlock: the kernel's unprivileged access control, as a ruleset made before fork and
// applied in the child.
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tovrin::platform {

// The ABI the kernel offers, 0 without Landlock; TOVRIN_LANDLOCK_ABI_MAX lowers it (tests
// stand in for older kernels with it). `why_not` says why it is 0.
int landlock_abi(std::string* why_not = nullptr);

struct LandlockRules {
    int abi = 0;
    // Abstract unix sockets and signals outside the domain refused (ABI 6 and later).
    bool scopes = false;
    // File rules: everything not named below is refused. Off under a mount view, since a
    // domain with file rules forbids mount(2).
    bool files = false;
    std::vector<std::filesystem::path> read_exec, devices;
    // Places an agent can write, as the caller opened them: a path there could be swapped.
    std::vector<int> read_write;
};

struct LandlockRuleset {
    UniqueFd fd;
    std::vector<std::string> notes; // paths skipped, rights this ABI lacks
};

Result<LandlockRuleset> landlock_ruleset(const LandlockRules& rules);
// In the forked child: no_new_privs, then the domain. Only system calls; an errno or 0.
int landlock_restrict(int ruleset_fd);

} // namespace tovrin::platform
