#include "folder/read.hpp"

#include "folder/confine.hpp"
#include "folder/paths.hpp"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace tovrin {

namespace {

constexpr uint64_t REFUSED = ~uint64_t{0};

std::string le(uint64_t v, int bytes) {
    std::string out(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

bool readable_name(const std::vector<std::string>& parts) {
    return std::none_of(parts.begin(), parts.end(),
                        [](const auto& p) { return in_secret_dirs(p); }) &&
           !is_secret_file(parts.back());
}

// Appends the file's bytes to `out`; on failure `out` is left as it was. Reading goes on
// past the size fstat gave, so a file that grew meanwhile is read in full, as far as
// `room` allows.
bool append_file(SharedMemory& out, int parent, const std::string& name, size_t room) {
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > READ_FILE_LIMIT)
        return false;
    return out.append_file(fd.get(), room).has_value();
}

} // namespace

Result<Bytes> read_files(const std::filesystem::path& root, const std::vector<std::string>& paths) {
    const size_t n = paths.size();
    const size_t header = 4 + 8 * n;
    // The answer is made in shared memory that the page reads directly: the kernel
    // copies each file there, and nothing is copied again on the way out.
    auto out = SharedMemory::create();
    if (!out)
        return fail(out.error());
    if (auto w = out->append(std::string(header, '\0')); !w)
        return fail(w.error());
    std::string records = le(n, 4);
    // A file that grows while read never takes the answer past this.
    const size_t capacity = header + READ_TOTAL_LIMIT + READ_FILE_LIMIT;
    auto rootfd = open_dir(root);
    for (size_t i = 0; i < n; ++i) {
        uint64_t record = REFUSED;
        auto parts = split_relative(paths[i]);
        if (rootfd && parts && readable_name(*parts) && out->size() - header < READ_TOTAL_LIMIT) {
            auto target = resolve_inside(rootfd->get(), std::move(*parts), false);
            size_t before = out->size();
            if (target && append_file(*out, target->parent(), target->name(), capacity - before))
                record = out->size() - before;
        }
        records += le(record, 8);
    }
    if (auto w = out->write_at(0, records); !w)
        return fail(w.error());
    if (auto sealed = out->seal(); !sealed)
        return fail(sealed.error());
    return Bytes(std::move(*out));
}

} // namespace tovrin
