/*
 * Builds a seccomp program that allows system calls by default and refuses a short list with an
 * errno, then loads it into the calling process. seccomp_filter does the work that allocates
 * memory and makes error texts, so it belongs before fork; seccomp_load only passes the finished
 * instructions to the kernel. An anonymous file carries the program from libseccomp into the
 * vector that links the two.
 */
#include "platform/seccomp_filter.hpp"

#include "platform/unique_fd.hpp"

#include <cerrno>
#include <linux/seccomp.h>
#include <memory>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace tovrin::platform {

namespace {

struct ContextRelease {
    void operator()(scmp_filter_ctx c) const { seccomp_release(c); }
};
using Context = std::unique_ptr<void, ContextRelease>;

// libseccomp returns a negative errno, hence the sign change before looking up the text.
Result<void> check(int rc, const char* what) {
    if (rc < 0)
        return fail(std::string(what) + ": " + sys_error_text(-rc));
    return {};
}

} // namespace

Result<SeccompFilter> seccomp_filter(const SeccompRules& rules) {
    Context ctx(seccomp_init(SCMP_ACT_ALLOW));
    if (!ctx)
        return fail("seccomp_init failed");
    // As a kernel built without them: programs fall back (epoll, no keyring).
    for (int call :
         {SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(io_uring_setup),
          SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)})
        TRY(check(seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(ENOSYS), call, 0),
                  "seccomp system call rule"));
    // The request is an int: only its low 32 bits count, so compare those alone.
    for (unsigned long request : {TIOCSTI, TIOCLINUX})
        TRY(check(seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                   SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffU, request)),
                  "seccomp ioctl rule"));
    // Only the first argument, the address family, is compared, so the rule covers stream and
    // datagram sockets alike.
    if (rules.unix_sockets)
        TRY(check(seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1,
                                   SCMP_A0(SCMP_CMP_EQ, AF_UNIX, 0)),
                  "seccomp socket rule"));
    // libseccomp exports to a descriptor, and a memfd provides one without a file on disk.
    UniqueFd out(::memfd_create("seccomp", MFD_CLOEXEC));
    if (!out)
        return fail(sys_error_text(errno));
    TRY(check(seccomp_export_bpf(ctx.get(), out.get()), "seccomp_export_bpf"));
    struct stat st {};
    if (::fstat(out.get(), &st) != 0)
        return fail(sys_error_text(errno));
    SeccompFilter f;
    // From bytes to instructions: a sock_filter takes 8 bytes, so a 240-byte file gives 30 of
    // them.
    f.program.resize(static_cast<size_t>(st.st_size) / sizeof(sock_filter));
    const size_t bytes = f.program.size() * sizeof(sock_filter);
    // The export left the file offset at the end, so this reads from an explicit 0.
    if (::pread(out.get(), f.program.data(), bytes, 0) != static_cast<ssize_t>(bytes))
        return fail("seccomp program unreadable");
    return f;
}

int seccomp_load(const SeccompFilter& filter) {
    sock_fprog prog{static_cast<unsigned short>(filter.program.size()),
                    const_cast<sock_filter*>(filter.program.data())};
    // Without this flag the kernel refuses a filter from a process that lacks CAP_SYS_ADMIN, so it
    // has to be set first.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        return errno;
    return 0;
}

} // namespace tovrin::platform
