/*
 * Opens, reads, replaces and removes entries relative to a folder descriptor, so that links
 * planted by another program are not followed. Each step works on what was actually opened rather
 * than looking the path up again. Removal underlies replacement: replace_file_at clears its
 * temporary name, and a folder in the way, with remove_tree_at.
 */
#include "platform/no_follow.hpp"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovrin::platform {

namespace {

// Reads errno, so it must come straight after the failed call. It never succeeds, so TRY around it
// always leaves the caller.
Result<void> errno_fail(const std::string& what) {
    return fail(what + ": " + sys_error_text(errno));
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

} // namespace

Result<UniqueFd> open_no_links(const std::filesystem::path& path) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    // These flags cover every component of the path, whereas O_NOFOLLOW guards only the last one.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
    if (!fd)
        return fail(path.string() + ": " + sys_error_text(errno));
    return fd;
}

bool is_folder_named(int fd, const std::filesystem::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    char name[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), name, sizeof name);
    // readlink adds no ending null, hence the length. The match is exact: a folder since renamed
    // or deleted, or a `path` with a trailing slash, gives false.
    return n > 0 && std::string_view(name, static_cast<size_t>(n)) == path.string();
}

Result<UniqueFd> private_dir_at(int dir, const std::string& name) {
    // An existing name is accepted for now; the open below refuses it if it is a link or not a
    // folder.
    if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST)
        TRY(errno_fail(name));
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        TRY(errno_fail(name));
    // A folder that was already there may have wider rights.
    if (::fchmod(fd.get(), 0700) != 0)
        TRY(errno_fail(name));
    return fd;
}

Result<void> replace_file_at(int dir, const std::string& name, const std::string& text) {
    const std::string fresh = name + ".tmp";
    // A leftover of ours or something planted: the name goes, whatever it points at stays.
    TRY(remove_tree_at(dir, fresh));
    // O_EXCL makes the open fail if something takes the name again after the removal.
    UniqueFd fd(
        ::openat(dir, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return errno_fail(fresh);
    TRY(write_all(fd.get(), text));
    // A folder planted under the name would refuse the rename: it goes first.
    const bool renamed = ::renameat(dir, fresh.c_str(), dir, name.c_str()) == 0 ||
                         (errno == EISDIR && remove_tree_at(dir, name) &&
                          ::renameat(dir, fresh.c_str(), dir, name.c_str()) == 0);
    if (!renamed) {
        // Saved first, since unlinkat can overwrite errno.
        const int e = errno;
        ::unlinkat(dir, fresh.c_str(), 0);
        return fail(name + ": " + sys_error_text(e));
    }
    return {};
}

Result<std::string> read_file_at(int dir, const std::string& name) {
    // Without O_NONBLOCK, opening a FIFO under this name would wait for a writer before the file
    // type could be checked.
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return fail(name + ": " + sys_error_text(errno));
    if (!S_ISREG(st.st_mode))
        return fail(name + ": not a file");
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) != 0;) {
        if (n < 0 && errno != EINTR)
            return fail(name + ": " + sys_error_text(errno));
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Result<void> remove_tree_at(int dir, const std::string& name) {
    // Tried without looking first: files and links go at once, and a link's target is untouched. A
    // folder gives EISDIR or EPERM and is emptied below.
    if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT)
        return {};
    if (errno != EISDIR && errno != EPERM)
        return errno_fail(name);
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0)
        return errno_fail(name);
    // A folder left without write rights keeps its entries otherwise.
    (void)::fchmod(sub, 0700);
    // On success the stream owns `sub` and closes it; only on failure is it closed by hand.
    std::unique_ptr<DIR, DirCloser> list(::fdopendir(sub));
    if (!list) {
        ::close(sub);
        return errno_fail(name);
    }
    while (const dirent* e =
               ::readdir(list.get())) { // NOLINT(concurrency-mt-unsafe): our own stream
        const std::string_view entry = e->d_name;
        if (entry != "." && entry != "..")
            TRY(remove_tree_at(::dirfd(list.get()), std::string(entry)));
    }
    // Fails with ENOTEMPTY if something was added to the folder during the removal.
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return errno_fail(name);
    return {};
}

} // namespace tovrin::platform
