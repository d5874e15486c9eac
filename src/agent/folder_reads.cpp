/*
 * Opens, lists and reads entries relative to descriptors the caller already holds, so renaming a
 * parent folder does not redirect a later step. open_beneath yields a folder's descriptor; the
 * other functions take such a descriptor and look at what is in it. Failures come back as an empty
 * descriptor, list or optional, without an error text.
 */
#include "agent/folder_reads.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovrin::agent {

using platform::UniqueFd;

UniqueFd open_beneath(int root_fd, const std::filesystem::path& rel) {
    // An empty path means the root itself. The caller gets a duplicate, so closing the result
    // leaves root_fd open.
    if (rel.empty())
        return UniqueFd(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
    const std::string text = rel.string();
    if (text.size() < 4000) {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, root_fd, text.c_str(), &how, sizeof how);
        // Only ENOSYS goes on to the loop below; another failure, such as a link on the way, is
        // already the answer.
        if (fd >= 0 || errno != ENOSYS)
            return UniqueFd(static_cast<int>(fd));
    }
    // Deeper than one call takes, or a kernel without openat2: one name at a time.
    UniqueFd at(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
    for (const auto& name : rel) {
        if (!at || name == ".." || name == ".")
            return {};
        // Each name is the last one of its own call, which is where O_NOFOLLOW applies; on a whole
        // path it would cover the final name alone.
        at = UniqueFd(
            ::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at;
}

std::vector<FolderEntry> list_dir(int fd) {
    std::vector<FolderEntry> out;
    // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and
    // fd stays open for fstatat and the caller.
    DIR* dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return out;
    while (const dirent* e = ::readdir(dir)) { // NOLINT(concurrency-mt-unsafe): our own stream
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = e->d_type;
        // Some filesystems leave d_type unset; the entry itself is then looked at, so a link is
        // reported as a link and not as its target.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISLNK(st.st_mode) ? DT_LNK
                       : S_ISREG(st.st_mode) ? DT_REG
                                             : DT_UNKNOWN;
        }
        out.push_back({std::string(name), type});
    }
    ::closedir(dir);
    return out;
}

std::optional<struct stat> stat_at(int fd, const std::string& name) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

std::optional<std::string> read_at(int fd, const std::string& name, size_t limit, bool follow) {
    // With O_NONBLOCK, opening a fifo returns at once instead of waiting for a writer; the S_ISREG
    // test on the open descriptor then refuses it.
    UniqueFd f(
        ::openat(fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
    struct stat st {};
    if (!f || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) > limit)
        return std::nullopt;
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = ::read(f.get(), buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        // The size from fstat is a snapshot, and the file can grow while it is read. With a limit
        // of 100, a file of 80 bytes that gains 30 meanwhile gives nullopt, not a cut text.
        if (n < 0 || text.size() + static_cast<size_t>(n) > limit)
            return std::nullopt;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

} // namespace tovrin::agent
