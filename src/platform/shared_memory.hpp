#pragma once
// Anonymous shared memory (memfd) that crosses the process boundary to the web process
// without a copy. It is filled through its descriptor (the kernel copies file to memory
// directly, with no page faults in a mapping of ours), then sealed so that neither side
// can change or shrink it under the other's read.
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

#include <cstddef>
#include <string_view>

namespace tovrin {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& o) noexcept;
    SharedMemory& operator=(SharedMemory&& o) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    static Result<SharedMemory> create();
    // Sealed memory holding a copy of `bytes`.
    static Result<SharedMemory> copy_of(std::string_view bytes);
    // Takes a descriptor received from another process; refused unless it is sealed
    // against writing, growing and shrinking.
    static Result<SharedMemory> open_sealed(UniqueFd fd);

    size_t size() const { return size_; }
    bool sealed() const { return sealed_; }

    // Before sealing: append bytes, overwrite bytes already there, or append up to
    // `limit` bytes of an open file (until its end). A failed append leaves the size.
    Result<void> append(std::string_view bytes);
    Result<void> write_at(size_t offset, std::string_view bytes);
    Result<size_t> append_file(int fd, size_t limit);

    Result<void> seal();
    // A descriptor of the sealed contents for the other side.
    Result<UniqueFd> share() const;
    // The sealed contents, mapped read-only on first use; empty when that fails, so a
    // caller that must not lose bytes compares its length with size().
    std::string_view view() const;
    // Copies the sealed contents to `dest` (size() bytes), without a mapping.
    Result<void> copy_to(char* dest) const;

private:
    UniqueFd fd_;
    mutable void* map_ = nullptr;
    size_t size_ = 0;
    bool sealed_ = false;
};

} // namespace tovrin
