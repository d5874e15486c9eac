/*
 * Unpacks an archive from memory to disk with libarchive, passing entries one by one from a reader
 * to a disk writer. An entry's name and type are checked before its path is placed under the
 * target folder and its data copied. The first refused entry or error ends the work with false,
 * and entries already written stay on disk.
 */
#include "agent/tar_extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

// Compares whole components: "a/../b" is refused, while "a..b" passes. Empty components, as in
// "a//b" or "a/", pass too.
bool safe_entry_path(std::string_view p) {
    if (p.empty() || p.front() == '/')
        return false;
    size_t start = 0;
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        std::string_view part =
            p.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return true;
}

} // namespace

bool extract_tar_gz(std::string_view bytes, const fs::path& dir) {
    using ReadPtr = std::unique_ptr<archive, int (*)(archive*)>;
    ReadPtr in(archive_read_new(), archive_read_free);
    // libarchive reads uncompressed input without a filter being named, which is why a plain tar
    // works as well.
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // The reader works on the caller's buffer without copying it, so bytes must stay valid until
    // the function returns.
    if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return false;
    ReadPtr out(archive_write_disk_new(), archive_write_free);
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_entry* entry;
    int rc;
    while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname(entry);
        auto type = archive_entry_filetype(entry);
        // A hard link shows in its target field and not in the file type, so the type test alone
        // would miss it.
        if (!name || !safe_entry_path(name) || archive_entry_hardlink(entry) ||
            archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return false;
        archive_entry_set_pathname(entry, (dir / name).c_str());
        // Anything but ARCHIVE_OK counts as failure, warnings included.
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return false;
        const void* buf;
        size_t size;
        la_int64_t offset;
        int r;
        // Blocks carry their offset, so holes in a sparse file are kept.
        while ((r = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK)
            if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
                return false;
        if (r != ARCHIVE_EOF || archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return false;
    }
    // Closing applies the directory times and permissions that libarchive puts off, so its result
    // counts too.
    return rc == ARCHIVE_EOF && archive_write_close(out.get()) == ARCHIVE_OK;
}

} // namespace tovrin::agent
