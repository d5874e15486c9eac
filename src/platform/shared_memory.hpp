#pragma once
// Anonymous shared memory (memfd) that crosses the process boundary to the web process
// without a copy. It is filled through its descriptor (the kernel copies file to memory
// directly, with no page faults in a mapping of ours), then sealed so that neither side
// can change or shrink it under the other's read.
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace tovrin::platform {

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
    // Copies the sealed contents to `dest` (size() bytes), or `length` of them from
    // `offset`, without a mapping.
    Result<void> copy_to(char* dest) const;
    Result<void> copy_to(char* dest, size_t offset, size_t length) const;
    // Writes the sealed contents to the open file `fd` at its offset, inside the kernel:
    // no mapping, and no copy through this process.
    Result<void> write_to(int fd) const;

private:
    UniqueFd fd_;
    mutable void* map_ = nullptr;
    size_t size_ = 0;
    bool sealed_ = false;
};

// A file the receiver reads itself into its place `at` in the whole; it must hold exactly
// `length` bytes then.
struct FileSpan {
    UniqueFd fd;
    size_t at = 0;
    size_t length = 0;
};

inline constexpr std::string_view file_changed = "a file changed size while read";
inline constexpr std::string_view file_not_in_memory = "a file is not in memory yet";

// Bytes that cross to the other process in pieces, so that a file is copied once, by the
// receiver, into its final place: the sealed memory holds the whole but the spans of
// `files` (in order, not overlapping), which are read from their descriptors.
struct MemoryAndFiles {
    SharedMemory memory;
    std::vector<FileSpan> files;

    size_t size() const;
    // Puts the whole together in `dest` (size() bytes); fails with `file_changed` when a
    // file holds more or fewer bytes than its span. Unless `may_wait`, a file is read only
    // from memory, and the copy fails with `file_not_in_memory` where the disk would be
    // waited for (or the file system cannot tell).
    Result<void> copy_to(char* dest, bool may_wait = true) const;
};

} // namespace tovrin::platform
