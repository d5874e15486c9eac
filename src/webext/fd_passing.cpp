/*
 * Lays shared memory and its files out as consecutive descriptors in a list, and reads them back.
 * The index names the memory; the files follow it, while their places travel apart, in the spans.
 * append_to and spans_of walk `files` in the same order, which lets the receiver pair span i with
 * the descriptor at index + 1 + i.
 */
#include "webext/fd_passing.hpp"

namespace tovrin::webext {

namespace {

// The list takes its own duplicate.
bool append(GUnixFDList* fds, int fd) {
    return g_unix_fd_list_append(fds, fd, nullptr) >= 0;
}

} // namespace

Result<int> append_to(GUnixFDList* fds, const platform::SharedMemory& memory) {
    auto fd = memory.share();
    if (!fd)
        return fail(fd.error());
    // The length before appending is the position the new descriptor gets: with two already
    // listed, it lands at 2.
    const int index = g_unix_fd_list_get_length(fds);
    if (!append(fds, fd->get()))
        return fail("cannot pass the bytes");
    return index;
}

Result<int> append_to(GUnixFDList* fds, const platform::MemoryAndFiles& bytes) {
    auto index = append_to(fds, bytes.memory);
    if (!index)
        return index;
    for (const platform::FileSpan& f : bytes.files)
        if (!append(fds, f.fd.get()))
            return fail("cannot pass the files");
    return index;
}

GVariant* spans_of(const platform::MemoryAndFiles* bytes) {
    GVariantBuilder spans;
    g_variant_builder_init(&spans, G_VARIANT_TYPE("a(tt)"));
    if (bytes)
        for (const platform::FileSpan& f : bytes->files)
            g_variant_builder_add(&spans, "(tt)", guint64{f.at}, guint64{f.length});
    return g_variant_builder_end(&spans);
}

Result<platform::SharedMemory> shared_memory_in(GUnixFDList* fds, int index) {
    if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds))
        return fail("bytes missing");
    // The list hands out a duplicate, so closing this one leaves the list's own open.
    return platform::SharedMemory::open_sealed(
        platform::UniqueFd(g_unix_fd_list_get(fds, index, nullptr)));
}

Result<platform::MemoryAndFiles> memory_and_files_in(GUnixFDList* fds, int index, GVariant* spans) {
    auto memory = shared_memory_in(fds, index);
    if (!memory)
        return fail(memory.error());
    const gsize n = g_variant_n_children(spans);
    // shared_memory_in has proved index below the length, so the difference is positive and the
    // cast cannot wrap. With 4 descriptors and index 1, 3 remain: the memory and at most two
    // files.
    if (static_cast<gsize>(g_unix_fd_list_get_length(fds) - index) < n + 1)
        return fail("files missing");
    platform::MemoryAndFiles out{std::move(*memory), {}};
    for (gsize i = 0; i < n; ++i) {
        guint64 at = 0, length = 0;
        g_variant_get_child(spans, i, "(tt)", &at, &length);
        platform::UniqueFd fd(g_unix_fd_list_get(fds, index + 1 + static_cast<gint>(i), nullptr));
        if (!fd)
            return fail("files missing");
        out.files.push_back({std::move(fd), at, length});
    }
    return out;
}

} // namespace tovrin::webext
