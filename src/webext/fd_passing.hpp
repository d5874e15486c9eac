#pragma once
// Sealed shared memory, alone or followed by the files of MemoryAndFiles, among a user
// message's descriptors, for both sides of the channel.
#include "platform/shared_memory.hpp"

#include <gio/gunixfdlist.h>

namespace tovrin::webext {

// Appends a descriptor of `memory` (sealed), then one of each file; gives the index of
// the first.
Result<int> append_to(GUnixFDList* fds, const platform::SharedMemory& memory);
Result<int> append_to(GUnixFDList* fds, const platform::MemoryAndFiles& bytes);

// The files' places in the whole, (at, length) each: a floating a(tt), empty for memory
// alone.
GVariant* spans_of(const platform::MemoryAndFiles* bytes);

// The memory at `index`, refused unless sealed.
Result<platform::SharedMemory> shared_memory_in(GUnixFDList* fds, int index);
// The memory at `index` and the files after it, placed by `spans` (a(tt)).
Result<platform::MemoryAndFiles> memory_and_files_in(GUnixFDList* fds, int index, GVariant* spans);

} // namespace tovrin::webext
