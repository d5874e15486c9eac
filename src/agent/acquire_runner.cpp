/*
 * Finds or installs the runner executable. The server's latest version is compared with the one
 * noted beside the local copy; on a difference the manifest names a file and digest, and the file
 * is fetched, unpacked, checked and written. A failure along the way returns an error and leaves
 * the installed copy as it was.
 */
#include "agent/acquire_runner.hpp"

#include "agent/download.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "platform/dirs.hpp"
#include "platform/fetch.hpp"

#include <glib.h>
#include <zlib.h>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

const std::string runner_progress_label = "Загрузка агента Tovrin";

// Unicode white space trimmed from both ends.
std::string trim(std::string_view text) {
    // GLib's character functions expect valid UTF-8, so the raw bytes are converted first.
    std::string s = lossy_utf8(text);
    const char* begin = s.c_str();
    const char* end = begin + s.size();
    while (begin < end) {
        gunichar c = g_utf8_get_char(begin);
        if (!g_unichar_isspace(c))
            break;
        begin = g_utf8_next_char(begin);
    }
    // Text of white space alone has already moved begin to end, so this loop does not run and the
    // result is empty.
    while (end > begin) {
        const char* prev = g_utf8_prev_char(end);
        if (!g_unichar_isspace(g_utf8_get_char(prev)))
            break;
        end = prev;
    }
    return {begin, end};
}

} // namespace

Result<std::string> gunzip(std::string_view compressed) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return fail("gzip: init failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buf[1 << 16];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            // Input cut short shows up as Z_BUF_ERROR, when inflate has nothing left to read
            // before the end of the stream; zlib sets no message for it, so one is supplied.
            std::string msg =
                z.msg ? z.msg : (rc == Z_BUF_ERROR ? "unexpected end of file" : zError(rc));
            inflateEnd(&z);
            return fail(msg);
        }
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

Result<fs::path> acquire_runner() {
    // The override is returned as it stands, with no version check, download or digest.
    if (auto bin = env_text("TOVRIN_BRIDGE_BIN"))
        return fs::path(*bin);
    auto dir = TRY(download_directory());
    const fs::path exe = dir / "tovrin";
    auto local = platform::read_file(dir / "tovrin.version");
    // An unreadable or invalid version note counts as empty, which differs from a real version and
    // so leads to a fresh download.
    std::string local_version = local && valid_utf8(*local) ? *local : "";

    const std::string base = download_base();
    auto latest_body = platform::fetch_bytes(base + "/cli/latest");
    if (!latest_body) {
        // With the server out of reach, an installed runner of any version is good enough; the
        // error surfaces only when there is none.
        if (platform::has_metadata(exe))
            return exe;
        return fail(latest_body.error());
    }
    // The answer may end in a newline, which must not get into the URLs below: "1.2.0\n" becomes
    // "1.2.0".
    const std::string latest = trim(*latest_body);
    if (platform::has_metadata(exe) && trim(local_version) == latest)
        return exe;

    auto manifest_body = TRY(platform::fetch_bytes(base + "/cli/" + latest + "/manifest.json"));
    json manifest;
    try {
        manifest = json::parse(manifest_body);
    } catch (const json::parse_error& e) {
        return fail(e.what());
    }
    const json* entry = nullptr;
    // Each level is checked before it is indexed, because indexing a JSON value of the wrong type
    // throws.
    if (manifest.is_object() && manifest.contains("platforms") &&
        manifest["platforms"].is_object() && manifest["platforms"].contains("linux-x64") &&
        manifest["platforms"]["linux-x64"].is_object())
        entry = &manifest["platforms"]["linux-x64"];
    if (!entry || !entry->contains("file") || !(*entry)["file"].is_string())
        return fail("нет файла в манифесте");
    if (!entry->contains("sha256") || !(*entry)["sha256"].is_string())
        return fail("нет sha256");
    const std::string file = (*entry)["file"];
    const std::string digest = (*entry)["sha256"];
    if (!plain_file_name(file))
        return fail("нет файла в манифесте");

    const std::string source = base + "/cli/" + latest + "/" + file;
    auto packed = platform::fetch_from(source, runner_progress_label);
    if (!packed) {
        log::warning("runner download from " + source + " failed: " + packed.error());
        return fail(packed.error());
    }
    auto runner = TRY(gunzip(packed->body));
    // The digest covers the unpacked executable, so it can be checked only after gunzip.
    const bool digest_ok = sha256_hex(runner) == digest;
    (digest_ok ? log::info : log::warning)("runner " + latest + " downloaded from " + packed->url +
                                           ": " + std::to_string(packed->body.size()) +
                                           " bytes, digest " +
                                           (digest_ok ? "matches" : "does not match"));
    if (!digest_ok)
        return fail("tovrin: контрольная сумма не совпала — скачивание отменено");
    // The executable goes first and the version note second. In the reverse order, a failed write
    // of the executable would leave the old one labelled as new. If the note fails, the runner
    // still works and the next call downloads it again.
    TRY(platform::write_file_atomic(exe, dir / "tovrin.part", runner, 0755));
    (void)platform::write_file_atomic(dir / "tovrin.version", dir / "tovrin.version.tmp", latest,
                                      0644);
    return exe;
}

} // namespace tovrin::agent
