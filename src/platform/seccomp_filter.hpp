#pragma once
// A seccomp filter built with libseccomp before fork and loaded in the child.
#include "core/result.hpp"

#include <linux/filter.h>
#include <vector>

namespace tovrin::platform {

struct SeccompFilter {
    std::vector<sock_filter> program;
};

struct SeccompRules {
    // socket(AF_UNIX), which closes path and abstract sockets alike (socketpair stays).
    bool unix_sockets = false;
};

// Always refuses TIOCSTI and TIOCLINUX (typing into a terminal), the kernel keyrings the
// app's session shares, and io_uring, whose operations pass by every other rule here; each
// with an error the program handles, never a kill. `rules` adds the rest.
Result<SeccompFilter> seccomp_filter(const SeccompRules& rules);
// In the forked child, after no_new_privs: only system calls; an errno or 0.
int seccomp_load(const SeccompFilter& filter);

} // namespace tovrin::platform
