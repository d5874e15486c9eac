/*
 * Resolves a relative path one component at a time, opening each directory relative to the
 * descriptor of its parent, so that a directory renamed or swapped midway cannot lead the walk
 * elsewhere. The last component is only checked for being a link; it may be missing, and the
 * caller opens it below `parent()`.
 */
#include "folder/confine.hpp"

#include "commands/error_words.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tovrin::folder {

namespace {

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Result<platform::UniqueFd> open_child_dir(int parent, const std::string& name) {
    int fd = ::openat(parent, name.c_str(), dir_flags);
    if (fd >= 0)
        return platform::UniqueFd(fd);
    if (errno == ELOOP)
        return fail(error_words::symlink);
    if (errno == ENOTDIR || errno == ENOENT)
        return fail(error_words::not_a_dir);
    return fail(sys_error_text(errno));
}

} // namespace

Result<platform::UniqueFd> open_dir(const std::filesystem::path& path) {
    // A link is followed here, unlike below the root: the root's own path is taken as given.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(sys_error_text(errno));
    return platform::UniqueFd(fd);
}

Result<Confined> resolve_inside(int root, std::vector<std::string> parts, bool create) {
    Confined out;
    out.root = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        int cur = out.parent();
        const std::string& part = parts[i];
        struct stat st {};
        bool exists = ::fstatat(cur, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISLNK(st.st_mode))
            return fail(error_words::symlink);
        if (i + 1 == parts.size())
            break;
        if (exists && !S_ISDIR(st.st_mode))
            return fail(error_words::not_a_dir);
        if (!exists) {
            if (!create)
                return fail(error_words::not_a_dir);
            // EEXIST means the entry appeared after the fstatat; the open below still fails unless
            // it is a directory.
            if (::mkdirat(cur, part.c_str(), 0777) != 0 && errno != EEXIST)
                return fail(sys_error_text(errno));
        }
        out.dirs.push_back(TRY(open_child_dir(cur, part)));
    }
    out.parts = std::move(parts);
    return out;
}

} // namespace tovrin::folder
