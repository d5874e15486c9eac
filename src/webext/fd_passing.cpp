#include "webext/fd_passing.hpp"

namespace tovrin::webext {

Result<GUnixFDList*> fd_list_for(const SharedMemory& memory) {
    auto fd = memory.share();
    if (!fd)
        return fail(fd.error());
    GUnixFDList* fds = g_unix_fd_list_new();
    // The list takes its own duplicate.
    if (g_unix_fd_list_append(fds, fd->get(), nullptr) < 0) {
        g_object_unref(fds);
        return fail("cannot pass the bytes");
    }
    return fds;
}

Result<SharedMemory> shared_memory_in(GUnixFDList* fds) {
    if (!fds || g_unix_fd_list_get_length(fds) < 1)
        return fail("bytes missing");
    return SharedMemory::open_sealed(UniqueFd(g_unix_fd_list_get(fds, 0, nullptr)));
}

} // namespace tovrin::webext
