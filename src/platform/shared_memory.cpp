#include "platform/shared_memory.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

namespace tovrin {

namespace {

constexpr int all_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
constexpr int needed_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

std::unexpected<std::string> os_fail(const char* what) {
    return fail(std::string(what) + ": " + sys_error_text(errno));
}

} // namespace

SharedMemory::~SharedMemory() {
    if (map_)
        ::munmap(map_, size_);
}

SharedMemory::SharedMemory(SharedMemory&& o) noexcept
    : fd_(std::move(o.fd_)), map_(std::exchange(o.map_, nullptr)), size_(std::exchange(o.size_, 0)),
      sealed_(std::exchange(o.sealed_, false)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& o) noexcept {
    if (this != &o) {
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
    if (auto w = m->append(bytes); !w)
        return fail(w.error());
    if (auto sealed = m->seal(); !sealed)
        return fail(sealed.error());
    return m;
}

Result<SharedMemory> SharedMemory::open_sealed(UniqueFd fd) {
    int seals = ::fcntl(fd.get(), F_GET_SEALS);
    if (seals < 0 || (seals & needed_seals) != needed_seals)
        return fail("shared memory is not sealed");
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
    if (offset + done > size_)
        size_ = offset + done;
    return {};
}

Result<void> SharedMemory::append(std::string_view bytes) {
    const size_t before = size_;
    auto w = write_at(size_, bytes);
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
    UniqueFd copy(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return os_fail("dup");
    return copy;
}

std::string_view SharedMemory::view() const {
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
    size_t done = 0;
    while (done < size_) {
        ssize_t n = ::pread(fd_.get(), dest + done, size_ - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return os_fail("read");
        done += static_cast<size_t>(n);
    }
    return {};
}

} // namespace tovrin
