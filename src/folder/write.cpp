#include "folder/write.hpp"

#include "commands/error_words.hpp"
#include "folder/confine.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>

namespace tovrin::folder {

namespace {

// Writers of one target (directory inode + name) share a stripe, so they never
// interleave on the same temporary file.
std::mutex& target_lock(const struct stat& dir, const std::string& name) {
    static std::array<std::mutex, 64> stripes;
    size_t h = std::hash<std::string>{}(name) ^ (dir.st_ino * 0x9E3779B97F4A7C15ull) ^ dir.st_dev;
    return stripes[h % stripes.size()];
}

// Shared memory goes to the file inside the kernel; through a mapping of ours it would
// cost a page-table entry per 4 KiB on top.
Result<void> write_body(int fd, const platform::Bytes& body) {
    if (const platform::SharedMemory* memory = body.shared())
        return memory->write_to(fd);
    const std::string_view bytes = body.view();
    if (bytes.size() != body.size())
        return fail(error_words::unreadable_body);
    return platform::write_all(fd, bytes);
}

} // namespace

Result<void> write_file(const std::filesystem::path& root, std::vector<std::string> parts,
                        const platform::Bytes& body) {
    auto rootfd = TRY(open_dir(root));
    auto target = TRY(resolve_inside(rootfd.get(), std::move(parts), true));
    const int dir = target.parent();
    const std::string& name = target.name();

    mode_t mode = 0666;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(error_words::is_a_dir);
        if (S_ISREG(st.st_mode))
            mode = st.st_mode & 07777; // keep the target's permissions
    }

    struct stat dir_st {};
    ::fstat(dir, &dir_st);
    std::lock_guard guard(target_lock(dir_st, name));

    const std::string tmp = "." + name + ".tovrin-tmp";
    platform::UniqueFd fd(
        ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        return fail(sys_error_text(errno));
    if (mode != 0666)
        ::fchmod(fd.get(), mode);
    auto written = write_body(fd.get(), body);
    if (written && ::fsync(fd.get()) != 0)
        written = fail(sys_error_text(errno));
    if (!written) {
        ::unlinkat(dir, tmp.c_str(), 0);
        return written;
    }
    fd.reset();
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
        int err = errno;
        ::unlinkat(dir, tmp.c_str(), 0);
        return fail(sys_error_text(err));
    }
    ::fsync(dir);
    return {};
}

} // namespace tovrin::folder
