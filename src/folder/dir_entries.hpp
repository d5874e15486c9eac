#pragma once
// A directory's entries straight from getdents64, in the order the system lists them, with
// the type the listing reports; a walk needs no per-entry query to tell directories apart.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tovrin::folder {

struct DirEntry {
    std::string_view name; // valid until the next call of next()
    unsigned char type;    // DT_* as listed; DT_UNKNOWN where the file system gives none
};

class DirEntries {
public:
    explicit DirEntries(int dir_fd) : fd_(dir_fd) {}
    DirEntries(const DirEntries&) = delete;
    DirEntries& operator=(const DirEntries&) = delete;

    // The next entry other than "." and "..", or nothing at the end or on a read error.
    std::optional<DirEntry> next();

private:
    bool refill();

    int fd_; // borrowed
    size_t pos_ = 0;
    size_t len_ = 0;
    alignas(8) char buf_[32768];
};

} // namespace tovrin::folder
