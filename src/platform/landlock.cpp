/*
 * Turns a list of allowed places into a Landlock ruleset descriptor and applies it to the calling
 * process, through raw system calls. The ABI number steers everything: landlock_abi finds it, the
 * caller hands it over in the rules, and landlock_ruleset asks only for rights and fields that
 * this ABI knows. Places that cannot be added become notes rather than errors, and they simply
 * stay refused. landlock_restrict comes last, in the child.
 */
#include "platform/landlock.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovrin::platform {

namespace {

// The system's headers may predate the later ABIs: their rights and fields by number.
constexpr uint64_t access_truncate = 1ULL << 14;    // ABI 3
constexpr uint64_t access_ioctl_dev = 1ULL << 15;   // ABI 5
constexpr uint64_t scope_abstract_unix = 1ULL << 0; // ABI 6
constexpr uint64_t scope_signal = 1ULL << 1;        // ABI 6

// Passed to the kernel as raw memory, so the order and the 8-byte width of the fields must stay.
// ABI 1 takes the first 8 bytes, ABI 4 takes 16, and ABI 6 all 24.
struct RulesetAttr {
    uint64_t handled_access_fs;
    uint64_t handled_access_net; // ABI 4
    uint64_t scoped;             // ABI 6
};

uint64_t handled_fs(int abi) {
    // MAKE_SYM is the highest right of ABI 1, bit 12; shifting it once and subtracting 1 sets bits
    // 0 to 12, which is 0x1fff.
    uint64_t m = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (abi >= 2)
        m |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        m |= access_truncate;
    if (abi >= 5)
        m |= access_ioctl_dev;
    return m;
}

// The kernel refuses a rule that gives folder-only rights, such as READ_DIR, to something that is
// not a folder, so add_opened cuts the rights down to these.
constexpr uint64_t file_rights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                 LANDLOCK_ACCESS_FS_READ_FILE | access_truncate | access_ioctl_dev;
constexpr uint64_t read_exec_rights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t device_rights =
    LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | access_truncate;

std::string errno_text(const std::string& what, int e) {
    return what + ": " + sys_error_text(e);
}

// Adds one opened file or folder, with the rights a file can have when it is no folder.
void add_opened(int ruleset, int fd, const std::string& what, uint64_t rights, uint64_t handled,
                std::vector<std::string>& notes) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        rights &= file_rights;
    // A rule may name only rights that the ruleset handles. At ABI 2, for example, access_truncate
    // drops out here instead of making the call fail. A rule left with no rights would be refused
    // too, so it is skipped.
    landlock_path_beneath_attr rule{.allowed_access = rights & handled, .parent_fd = fd};
    if (rule.allowed_access &&
        ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
        notes.push_back(errno_text("rule " + what, errno));
}

// Adds one path; a path that does not exist is no rule and no note.
void add_path(int ruleset, const std::filesystem::path& path, uint64_t rights, uint64_t handled,
              std::vector<std::string>& notes) {
    // O_PATH needs no read permission on the file itself. The kernel ties the rule to the file,
    // not to this descriptor, so closing it on return is fine.
    UniqueFd pfd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!pfd) {
        if (errno != ENOENT)
            notes.push_back(errno_text(path.string(), errno));
        return;
    }
    add_opened(ruleset, pfd.get(), path.string(), rights, handled, notes);
}

} // namespace

int landlock_abi(std::string* why_not) {
    // With this flag, a null attribute and size 0, the call makes no ruleset and returns the ABI
    // version.
    long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (v < 0) {
        if (why_not)
            *why_not = errno == ENOSYS       ? "the kernel has no Landlock"
                       : errno == EOPNOTSUPP ? "Landlock is off at boot"
                                             : sys_error_text(errno);
        return 0;
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing calls setenv
    if (const char* cap = std::getenv("TOVRIN_LANDLOCK_ABI_MAX")) {
        // The variable can only lower the version: with a kernel at 6, "3" gives 3 and "9" gives
        // 6. Text that is not a number reads as 0 and turns Landlock off.
        v = std::min(v, std::strtol(cap, nullptr, 10));
        if (v <= 0 && why_not)
            *why_not = "Landlock is turned off by TOVRIN_LANDLOCK_ABI_MAX";
    }
    return static_cast<int>(std::max(v, 0L));
}

Result<LandlockRuleset> landlock_ruleset(const LandlockRules& rules) {
    LandlockRuleset out;
    RulesetAttr attr{};
    attr.handled_access_fs = rules.files ? handled_fs(rules.abi) : 0;
    if (rules.scopes && rules.abi >= 6)
        attr.scoped = scope_abstract_unix | scope_signal;
    // Happens, for example, when only scopes are wanted at ABI 5, which has none.
    if (!attr.handled_access_fs && !attr.scoped)
        return fail("nothing for Landlock to confine at ABI " + std::to_string(rules.abi));
    // The kernel refuses a larger struct whose fields it does not know.
    const size_t size = rules.abi >= 6 ? sizeof attr : rules.abi >= 4 ? 16 : 8;
    out.fd.reset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0)));
    if (!out.fd)
        return fail(errno_text("landlock_create_ruleset", errno));
    const uint64_t handled = attr.handled_access_fs;
    if (handled) {
        for (const auto& p : rules.read_exec)
            add_path(out.fd.get(), p, read_exec_rights, handled, out.notes);
        for (const auto& p : rules.devices)
            add_path(out.fd.get(), p, device_rights, handled, out.notes);
        // These get every handled right. The descriptors stay the caller's and are not closed
        // here.
        for (int fd : rules.read_write)
            add_opened(out.fd.get(), fd, "descriptor " + std::to_string(fd), handled, handled,
                       out.notes);
    }
    return out;
}

int landlock_restrict(int ruleset_fd) {
    // Without no_new_privs the kernel refuses the next call to an unprivileged process. Neither
    // step can be undone, and both last across exec.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    if (::syscall(SYS_landlock_restrict_self, ruleset_fd, 0) != 0)
        return errno;
    return 0;
}

} // namespace tovrin::platform
