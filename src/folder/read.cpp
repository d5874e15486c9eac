#include "folder/read.hpp"

#include "folder/confine.hpp"
#include "folder/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tovrin {

namespace {

constexpr uint64_t REFUSED = ~uint64_t{0};

void put_le(std::string& out, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool readable_name(const std::vector<std::string>& parts) {
    return std::none_of(parts.begin(), parts.end(),
                        [](const auto& p) { return in_secret_dirs(p); }) &&
           !is_secret_file(parts.back());
}

ssize_t read_some(int fd, char* buf, size_t len) {
    for (;;) {
        ssize_t n = ::read(fd, buf, len);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Appends the file's bytes to `out`; on failure `out` is left as it was.
bool append_file(std::string& out, int parent, const std::string& name) {
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > READ_FILE_LIMIT)
        return false;
    const size_t start = out.size();
    const size_t size = static_cast<size_t>(st.st_size);
    bool failed = false;
    out.resize_and_overwrite(start + size, [&](char* p, size_t) {
        size_t got = 0;
        while (got < size) {
            ssize_t n = read_some(fd.get(), p + start + got, size - got);
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        return failed ? start : start + got;
    });
    if (failed)
        return false;
    const size_t got = out.size() - start;
    if (got < size)
        return true;
    // A file that grew after fstat is read in full.
    char more[65536];
    for (;;) {
        ssize_t n = read_some(fd.get(), more, sizeof more);
        if (n < 0) {
            out.resize(start);
            return false;
        }
        if (n == 0)
            return true;
        out.append(more, static_cast<size_t>(n));
    }
}

} // namespace

std::string read_files(const std::filesystem::path& root, const std::vector<std::string>& paths) {
    const size_t n = paths.size();
    const size_t header = 4 + 8 * n;
    std::string out;
    // The answer never outgrows this (unless a file grows while read); untouched
    // capacity costs no memory, and no growth means no copying of what was read.
    out.reserve(header + READ_TOTAL_LIMIT + READ_FILE_LIMIT);
    out.resize(header);
    put_le(out, 0, static_cast<uint32_t>(n), 4);
    auto rootfd = open_dir(root);
    for (size_t i = 0; i < n; ++i) {
        uint64_t record = REFUSED;
        auto parts = split_relative(paths[i]);
        if (rootfd && parts && readable_name(*parts) && out.size() - header < READ_TOTAL_LIMIT) {
            auto target = resolve_inside(rootfd->get(), std::move(*parts), false);
            size_t before = out.size();
            if (target && append_file(out, target->parent(), target->name()))
                record = out.size() - before;
        }
        put_le(out, 4 + 8 * i, record, 8);
    }
    return out;
}

} // namespace tovrin
