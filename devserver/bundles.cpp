#include "bundles.hpp"

#include "platform/dirs.hpp"
#include "platform/process.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

namespace devserver {

namespace fs = std::filesystem;

std::string tar_gz(const std::vector<BundleFile>& files) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const auto& f : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, f.path.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, static_cast<mode_t>(f.mode));
        archive_entry_set_size(e, static_cast<la_int64_t>(f.content.size()));
        archive_write_header(a, e);
        archive_write_data(a, f.content.data(), f.content.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

std::string gzip(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

std::vector<Bundle> make_tool_bundles() {
    std::vector<Bundle> out;
    if (auto ffmpeg = tovrin::platform::find_on_path("ffmpeg"))
        out.push_back(
            {"ffmpeg", "ffmpeg-linux-x64.tar.gz",
             tar_gz({{"ffmpeg", "#!/bin/sh\nexec " + ffmpeg->string() + " \"$@\"\n", 0755}})});
    std::vector<BundleFile> fonts;
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
        if (auto bytes =
                tovrin::platform::read_file(fs::path("/usr/share/fonts/truetype/dejavu") / name))
            fonts.push_back({name, *bytes, 0644});
    if (!fonts.empty())
        out.push_back({"fonts", "fonts-linux-x64.tar.gz", tar_gz(fonts)});
    out.push_back({"gitbash", "gitbash-linux-x64.tar.gz",
                   tar_gz({{"bin/bash", "#!/bin/sh\nexec /bin/bash \"$@\"\n", 0755}})});
    return out;
}

} // namespace devserver
