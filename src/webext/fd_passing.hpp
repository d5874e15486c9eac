#pragma once
// Sealed shared memory in a user message's descriptor list (its first descriptor, as
// protocol.hpp says), followed by the files of MemoryAndFiles, for both sides of the
// channel.
#include "platform/shared_memory.hpp"

#include <gio/gunixfdlist.h>

namespace tovrin::webext {

// A new list holding a descriptor of `memory`, which must be sealed; with files, a
// descriptor of each after it.
Result<GUnixFDList*> fd_list_for(const SharedMemory& memory);
Result<GUnixFDList*> fd_list_for(const MemoryAndFiles& bytes);

// The files' places in the whole, (at, length) each, as the reply carries them: a
// floating a(tt), empty for memory alone.
GVariant* spans_of(const MemoryAndFiles* bytes);

// The memory the list's first descriptor holds, refused unless sealed.
Result<SharedMemory> shared_memory_in(GUnixFDList* fds);
// The memory and the files after it, placed by `spans` (a(tt)).
Result<MemoryAndFiles> memory_and_files_in(GUnixFDList* fds, GVariant* spans);

} // namespace tovrin::webext
