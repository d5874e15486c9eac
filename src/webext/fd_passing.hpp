#pragma once
// Sealed shared memory in a user message's descriptor list (its first descriptor, as
// protocol.hpp says), for both sides of the channel.
#include "platform/shared_memory.hpp"

#include <gio/gunixfdlist.h>

namespace tovrin::webext {

// A new list holding a descriptor of `memory`, which must be sealed.
Result<GUnixFDList*> fd_list_for(const SharedMemory& memory);

// The memory the list's first descriptor holds, refused unless sealed.
Result<SharedMemory> shared_memory_in(GUnixFDList* fds);

} // namespace tovrin::webext
