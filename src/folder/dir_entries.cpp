/*
 * Reads a directory in batches: `next()` hands out records from the buffer and calls `refill()`
 * once they are used up, overwriting the names given before.
 */
#include "folder/dir_entries.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovrin::folder {

namespace {

// The kernel's record layout; glibc declares no type for it.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

} // namespace

bool DirEntries::refill() {
    long n;
    do
        n = ::syscall(SYS_getdents64, fd_, buf_, sizeof buf_);
    while (n < 0 && errno == EINTR);
    pos_ = 0;
    // An error ends the listing like its true end: n = -1 gives length 0.
    len_ = n > 0 ? static_cast<size_t>(n) : 0;
    return len_ > 0;
}

std::optional<DirEntry> DirEntries::next() {
    for (;;) {
        if (pos_ >= len_ && !refill())
            return std::nullopt;
        const auto* d = reinterpret_cast<const LinuxDirent64*>(buf_ + pos_);
        // The record length includes padding, so it, not the name's length, leads to the next
        // record.
        pos_ += d->d_reclen;
        std::string_view name(d->d_name, std::strlen(d->d_name));
        if (name != "." && name != "..")
            return DirEntry{name, d->d_type};
    }
}

} // namespace tovrin::folder
