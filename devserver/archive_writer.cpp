/*
 * Builds tar.gz and gzip data wholly in memory and returns it in strings used as byte buffers. The
 * tar path streams through libarchive, whose output callback appends to the result as blocks come
 * out; the plain gzip path makes a single zlib call into a buffer sized beforehand. Neither keeps
 * state between calls.
 */
#include "archive_writer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

namespace devserver {

std::string tar_gz(const std::vector<ArchiveEntry>& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
            // data is the &out given to archive_write_open; returning n tells libarchive that the
            // whole block was taken.
            static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
        switch (e.kind) {
        case ArchiveEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The tar header comes before the data and carries its size, so the size must be set
            // first and match the bytes written below.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
            break;
        case ArchiveEntry::Dir:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.target.c_str());
            break;
        case ArchiveEntry::Hardlink:
            // A hard link is an entry that names another path and carries no data here. Entries
            // are written in the order given, so list the target first for an extractor to find
            // it.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.c_str());
            break;
        }
        archive_write_header(a, entry);
        if (e.kind == ArchiveEntry::File)
            archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing pushes the end of the archive and the last compressed bytes through the callback, so
    // out is complete only after this.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

std::string gzip(const std::string& bytes) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. Its worst-case size lets one Z_FINISH call write
    // everything; the surplus is cut off afterwards.
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace devserver
