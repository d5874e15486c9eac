#pragma once
// A seccomp filter built with libseccomp before fork and loaded in the child.
#include "core/result.hpp"

#include <linux/filter.h>
#include <vector>

namespace tovrin::platform {

struct SeccompFilter {
    std::vector<sock_filter> program;
};

// Always refuses TIOCSTI and TIOCLINUX (typing into a terminal); with `refuse_unix_sockets`
// also socket(AF_UNIX), which closes path and abstract sockets alike (socketpair stays).
Result<SeccompFilter> seccomp_filter(bool refuse_unix_sockets);
// In the forked child, after no_new_privs: only system calls; an errno or 0.
int seccomp_load(const SeccompFilter& filter);

} // namespace tovrin::platform
