#include "webext/fd_passing.hpp"

namespace tovrin::webext {

namespace {

// The list takes its own duplicate.
bool append(GUnixFDList* fds, int fd) {
    return g_unix_fd_list_append(fds, fd, nullptr) >= 0;
}

} // namespace

Result<GUnixFDList*> fd_list_for(const SharedMemory& memory) {
    auto fd = memory.share();
    if (!fd)
        return fail(fd.error());
    GUnixFDList* fds = g_unix_fd_list_new();
    if (!append(fds, fd->get())) {
        g_object_unref(fds);
        return fail("cannot pass the bytes");
    }
    return fds;
}

Result<GUnixFDList*> fd_list_for(const MemoryAndFiles& bytes) {
    auto fds = fd_list_for(bytes.memory);
    if (!fds)
        return fds;
    for (const FileSpan& f : bytes.files) {
        if (!append(*fds, f.fd.get())) {
            g_object_unref(*fds);
            return fail("cannot pass the files");
        }
    }
    return fds;
}

GVariant* spans_of(const MemoryAndFiles* bytes) {
    GVariantBuilder spans;
    g_variant_builder_init(&spans, G_VARIANT_TYPE("a(tt)"));
    if (bytes)
        for (const FileSpan& f : bytes->files)
            g_variant_builder_add(&spans, "(tt)", guint64{f.at}, guint64{f.length});
    return g_variant_builder_end(&spans);
}

Result<SharedMemory> shared_memory_in(GUnixFDList* fds) {
    if (!fds || g_unix_fd_list_get_length(fds) < 1)
        return fail("bytes missing");
    return SharedMemory::open_sealed(UniqueFd(g_unix_fd_list_get(fds, 0, nullptr)));
}

Result<MemoryAndFiles> memory_and_files_in(GUnixFDList* fds, GVariant* spans) {
    auto memory = shared_memory_in(fds);
    if (!memory)
        return fail(memory.error());
    const gsize n = g_variant_n_children(spans);
    if (static_cast<gsize>(g_unix_fd_list_get_length(fds)) != n + 1)
        return fail("files missing");
    MemoryAndFiles out{std::move(*memory), {}};
    for (gsize i = 0; i < n; ++i) {
        guint64 at = 0, length = 0;
        g_variant_get_child(spans, i, "(tt)", &at, &length);
        UniqueFd fd(g_unix_fd_list_get(fds, static_cast<gint>(i + 1), nullptr));
        if (!fd)
            return fail("files missing");
        out.files.push_back({std::move(fd), at, length});
    }
    return out;
}

} // namespace tovrin::webext
