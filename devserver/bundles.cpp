/*
 * Makes the tool archives in memory from local files, with nothing fetched. ffmpeg and bash are
 * packed as small shell scripts that exec the local program, while fonts are packed as copies. The
 * ffmpeg and fonts bundles are left out when their sources are not found; the gitbash one is
 * always made.
 */
#include "bundles.hpp"

#include "platform/dirs.hpp"
#include "platform/process.hpp"

namespace devserver {

namespace fs = std::filesystem;

std::vector<Bundle> make_tool_bundles() {
    std::vector<Bundle> out;
    if (auto ffmpeg = tovrin::platform::find_on_path("ffmpeg"))
        out.push_back({"ffmpeg", "ffmpeg-linux-x64.tar.gz",
                       tar_gz({{"ffmpeg", "#!/bin/sh\nexec " + ffmpeg->string() + " \"$@\"\n",
                                ArchiveEntry::File, "", 0755}})});
    std::vector<ArchiveEntry> fonts;
    // A font that cannot be read is skipped, so the bundle may hold fewer than three.
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
        if (auto bytes =
                tovrin::platform::read_file(fs::path("/usr/share/fonts/truetype/dejavu") / name))
            fonts.emplace_back(name, *bytes);
    if (!fonts.empty())
        out.push_back({"fonts", "fonts-linux-x64.tar.gz", tar_gz(fonts)});
    out.push_back({"gitbash", "gitbash-linux-x64.tar.gz",
                   tar_gz({{"bin/bash", "#!/bin/sh\nexec /bin/bash \"$@\"\n", ArchiveEntry::File,
                            "", 0755}})});
    return out;
}

} // namespace devserver
