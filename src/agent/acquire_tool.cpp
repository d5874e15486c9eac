/*
 * Installs a named tool bundle into its own folder below the download directory. The manifest
 * gives file and digest, the packed bytes are checked before anything is unpacked, and a marker
 * file written last records that the folder is complete. Later calls find the marker and return
 * without contacting the server.
 */
#include "agent/acquire_tool.hpp"

#include "agent/download.hpp"
#include "agent/tar_extract.hpp"
#include "agent/tool_manifest.hpp"
#include "core/log.hpp"
#include "platform/dirs.hpp"
#include "platform/fetch.hpp"
#include "platform/process.hpp"

#include <sys/stat.h>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view self_extractor_suffix = ".7z.exe";

// Succeeds only if the extractor was written, started and exited with 0. The copy it ran from is
// removed afterwards whether it succeeded or not.
bool run_self_extractor(const std::string& bytes, const std::string& file, const fs::path& folder) {
    auto dir = download_directory();
    if (!dir)
        return false;
    fs::path exe = *dir / file;
    if (!platform::write_file_atomic(exe, *dir / (file + ".part"), bytes, 0700))
        return false;
    auto child =
        platform::spawn({{exe.string(), "-o" + folder.string(), "-y"}, {}, {}, false, false});
    int code = child ? platform::wait_exit(child->pid) : -1;
    std::error_code ec;
    fs::remove(exe, ec);
    return code == 0;
}

} // namespace

std::optional<fs::path> acquire_tool(const std::string& name) {
    auto dir = download_directory();
    if (!dir)
        return std::nullopt;
    const fs::path folder = *dir / name;
    struct stat st {};
    // Only the marker's presence counts, not its content, so a changed digest in the manifest does
    // not replace an installed folder.
    if (::stat((folder / ".ok").c_str(), &st) == 0)
        return folder;

    const std::string base = download_base();
    auto body = platform::fetch_bytes(base + "/dl/tools/manifest.json");
    if (!body)
        return std::nullopt;
    auto entry = tool_entry(*body, name);
    if (!entry)
        return std::nullopt;
    const std::string file = entry->file, digest = entry->sha256;
    if (!plain_file_name(file))
        return std::nullopt;

    const std::string source = base + "/dl/tools/" + file;
    auto bundle = platform::fetch_from(source, "Загрузка набора «" + name + "»");
    if (!bundle) {
        log::warning("tool " + name + " download from " + source + " failed: " + bundle.error());
        return std::nullopt;
    }
    const bool digest_ok = sha256_hex(bundle->body) == digest;
    (digest_ok ? log::info : log::warning)("tool " + name + " downloaded from " + bundle->url +
                                           ": " + std::to_string(bundle->body.size()) +
                                           " bytes, digest " +
                                           (digest_ok ? "matches" : "does not match"));
    if (!digest_ok)
        return std::nullopt;

    std::error_code ec;
    // Clears what an interrupted unpacking left behind. create_directories returns false for a
    // folder that already exists, so a removal that failed also ends the attempt here.
    fs::remove_all(folder, ec);
    if (!fs::create_directories(folder, ec) || ec)
        return std::nullopt;
    bool unpacked = file.ends_with(self_extractor_suffix)
                        ? run_self_extractor(bundle->body, file, folder)
                        : extract_tar_gz(bundle->body, folder);
    if (!unpacked)
        return std::nullopt;
    // Must stay the last step: a marker written earlier would make a half-unpacked folder pass as
    // ready.
    if (!platform::write_file_atomic(folder / ".ok", folder / ".ok.tmp", digest, 0644))
        return std::nullopt;
    return folder;
}

} // namespace tovrin::agent
