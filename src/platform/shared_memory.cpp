/*
 * Fills an anonymous memory file, seals it and reads it back, and joins such memory with separate
 * files into one buffer. A SharedMemory made by create takes writes until seal, after which share
 * and view work; one from open_sealed starts out sealed. size_ counts the bytes fully written, and
 * seal cuts the file to it. Mapping is left to view; the copying methods read through the
 * descriptor at explicit offsets, so its own file position does not matter to them.
 */
#include "platform/shared_memory.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>

namespace tovrin::platform {

namespace {

constexpr int all_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
// F_SEAL_SEAL only stops further seals from being added, so a received descriptor is accepted
// without it.
constexpr int needed_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

std::unexpected<std::string> os_fail(const char* what) {
    return fail(std::string(what) + ": " + sys_error_text(errno));
}

// Reads up to `length` bytes at `offset`, fewer only at the end of the file; unless
// `may_wait`, only what is in memory.
Result<size_t> read_at(int fd, char* dest, size_t length, size_t offset, bool may_wait = true) {
    size_t done = 0;
    while (done < length) {
        const iovec part{dest + done, length - done};
        ssize_t n =
            ::preadv2(fd, &part, 1, static_cast<off_t>(offset + done), may_wait ? 0 : RWF_NOWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // Fails even when earlier rounds of the loop have read something, so a caller that tries
        // again with waiting allowed starts from the beginning.
        if (n < 0 && !may_wait && (errno == EAGAIN || errno == EOPNOTSUPP))
            return fail(std::string(file_not_in_memory));
        if (n < 0)
            return os_fail("read");
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace

SharedMemory::~SharedMemory() {
    if (map_)
        ::munmap(map_, size_);
}

// The mapping keeps its address and changes owner, so views taken before the move stay valid; the
// source is left with nothing to unmap.
SharedMemory::SharedMemory(SharedMemory&& o) noexcept
    : fd_(std::move(o.fd_)), map_(std::exchange(o.map_, nullptr)), size_(std::exchange(o.size_, 0)),
      sealed_(std::exchange(o.sealed_, false)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& o) noexcept {
    if (this != &o) {
        // Views of this object's old contents end here.
        if (map_)
            ::munmap(map_, size_);
        fd_ = std::move(o.fd_);
        map_ = std::exchange(o.map_, nullptr);
        size_ = std::exchange(o.size_, 0);
        sealed_ = std::exchange(o.sealed_, false);
    }
    return *this;
}

Result<SharedMemory> SharedMemory::create() {
    SharedMemory m;
    m.fd_ = UniqueFd(::memfd_create("tovrin", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!m.fd_)
        return os_fail("memfd_create");
    return m;
}

Result<SharedMemory> SharedMemory::copy_of(std::string_view bytes) {
    auto m = create();
    if (!m)
        return m;
    TRY(m->append(bytes));
    TRY(m->seal());
    return m;
}

Result<SharedMemory> SharedMemory::open_sealed(UniqueFd fd) {
    // The call fails for descriptors that do not support seals, such as pipes, and these are
    // refused in the same way.
    int seals = ::fcntl(fd.get(), F_GET_SEALS);
    if (seals < 0 || (seals & needed_seals) != needed_seals)
        return fail("shared memory is not sealed");
    // Read after the seals are checked: once shrinking and growing are ruled out, the size cannot
    // change any more.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return os_fail("fstat");
    SharedMemory m;
    m.fd_ = std::move(fd);
    m.size_ = static_cast<size_t>(st.st_size);
    m.sealed_ = true;
    return m;
}

Result<void> SharedMemory::write_at(size_t offset, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return os_fail("write");
        done += static_cast<size_t>(n);
    }
    // Overwriting within the contents leaves the size alone: with size 10, 4 bytes at offset 2 end
    // at 6 and it stays 10, while 4 bytes at offset 8 make it 12.
    if (offset + done > size_)
        size_ = offset + done;
    return {};
}

Result<void> SharedMemory::append(std::string_view bytes) {
    const size_t before = size_;
    auto w = write_at(size_, bytes);
    // write_at moves size_ only when all the bytes are in, so a failure part-way leaves stray
    // bytes past it in the file; truncating drops them.
    if (!w && ::ftruncate(fd_.get(), static_cast<off_t>(before)) == 0)
        size_ = before;
    return w;
}

Result<size_t> SharedMemory::append_file(int fd, size_t limit) {
    const size_t before = size_;
    size_t got = 0;
    // sendfile writes at the descriptor's offset and moves it on.
    if (::lseek(fd_.get(), static_cast<off_t>(before), SEEK_SET) < 0)
        return os_fail("seek");
    while (got < limit) {
        // With a null offset sendfile reads from the position of `fd` and advances it, so the
        // caller's position decides where the copy starts.
        ssize_t n = ::sendfile(fd_.get(), fd, nullptr, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            (void)::ftruncate(fd_.get(), static_cast<off_t>(before));
            return os_fail("read");
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    size_ = before + got;
    return got;
}

Result<void> SharedMemory::seal() {
    if (sealed_)
        return {};
    // Drops anything a failed write left past size_. It has to come before the seals, which forbid
    // resizing.
    if (::ftruncate(fd_.get(), static_cast<off_t>(size_)) != 0)
        return os_fail("ftruncate");
    if (::fcntl(fd_.get(), F_ADD_SEALS, all_seals) != 0)
        return os_fail("seal");
    sealed_ = true;
    return {};
}

Result<UniqueFd> SharedMemory::share() const {
    if (!sealed_)
        return fail("shared memory is not sealed");
    // The duplicate refers to the same open file and shares its position with fd_, another reason
    // for reads to pass their own offsets.
    UniqueFd copy(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return os_fail("dup");
    return copy;
}

std::string_view SharedMemory::view() const {
    // mmap refuses a length of zero, so empty contents return before it.
    if (!sealed_ || size_ == 0)
        return {};
    if (!map_) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_.get(), 0);
        if (p == MAP_FAILED)
            return {};
        map_ = p;
    }
    return {static_cast<const char*>(map_), size_};
}

Result<void> SharedMemory::copy_to(char* dest) const {
    return copy_to(dest, 0, size_);
}

Result<void> SharedMemory::copy_to(char* dest, size_t offset, size_t length) const {
    // Written as a subtraction because offset + length could wrap round. With size 10 and offset
    // 4, a length of 6 passes and 7 is refused.
    if (offset > size_ || length > size_ - offset)
        return fail("read past the end of shared memory");
    auto got = TRY(read_at(fd_.get(), dest, length, offset));
    if (got != length)
        return fail("shared memory ends early");
    return {};
}

Result<void> SharedMemory::write_to(int fd) const {
    off_t from = 0;
    while (static_cast<size_t>(from) < size_) {
        // sendfile advances `from` itself, so a short transfer continues where it stopped.
        ssize_t n = ::sendfile(fd, fd_.get(), &from, size_ - static_cast<size_t>(from));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero before size_ is reached sets no errno, so it is reported as EIO.
        if (n <= 0)
            return fail(sys_error_text(n < 0 ? errno : EIO));
    }
    return {};
}

size_t MemoryAndFiles::size() const {
    size_t total = memory.size();
    for (const FileSpan& f : files)
        total += f.length;
    return total;
}

// Alternates between memory and files, with `done` as the position in `dest` and `from_memory` the
// position in the memory. With memory "ABCD" and one span at 2 of length 3, "AB" goes to 0, the
// file to 2 and "CD" to 5, 7 bytes in all. A failure can leave `dest` partly filled.
Result<void> MemoryAndFiles::copy_to(char* dest, bool may_wait) const {
    size_t from_memory = 0, done = 0;
    auto memory_until = [&](size_t end) -> Result<void> {
        // A span that starts before `done` would make the unsigned end - done wrap to a huge
        // length.
        if (end < done)
            return fail("file spans overlap");
        auto copied = memory.copy_to(dest + done, from_memory, end - done);
        from_memory += end - done;
        done = end;
        return copied;
    };
    for (const FileSpan& f : files) {
        if (auto copied = memory_until(f.at); !copied)
            return copied;
        auto got = TRY(read_at(f.fd.get(), dest + done, f.length, 0, may_wait));
        // One byte more tells a file that grew from one that ends where it should.
        char more = 0;
        auto past = TRY(read_at(f.fd.get(), &more, 1, f.length, may_wait));
        if (got != f.length || past != 0)
            return fail(std::string(file_changed));
        done += f.length;
    }
    // The end is what is done plus the memory still unused, in the example 5 + (4 - 2) = 7;
    // without files this copies the whole memory.
    return memory_until(done + (memory.size() - from_memory));
}

} // namespace tovrin::platform
