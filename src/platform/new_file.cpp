/*
 * Lets the kernel test for the name and take it in one step, so no other process can slip in
 * between.
 */
#include "platform/new_file.hpp"

#include "platform/unique_fd.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace tovrin::platform {

Result<bool> create_new_file(const std::filesystem::path& p, int mode) {
    // O_EXCL also refuses a symbolic link at that name, even one that leads nowhere.
    UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd)
        return true;
    if (errno == EEXIST)
        return false;
    return fail(sys_error_text(errno));
}

Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    return fail(sys_error_text(errno));
}

} // namespace tovrin::platform
