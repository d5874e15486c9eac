#include "agent/acquire_tool.hpp"

#include "agent/download.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "platform/dirs.hpp"
#include "platform/process.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace tovrin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view self_extractor_suffix = ".7z.exe";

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

bool extract_tar_gz(std::string_view bytes, const fs::path& dir) {
    using ReadPtr = std::unique_ptr<archive, int (*)(archive*)>;
    ReadPtr in(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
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
        if (!name || !safe_entry_path(name) || archive_entry_hardlink(entry) ||
            archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return false;
        archive_entry_set_pathname(entry, (dir / name).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return false;
        const void* buf;
        size_t size;
        la_int64_t offset;
        int r;
        while ((r = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK)
            if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
                return false;
        if (r != ARCHIVE_EOF || archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return false;
    }
    return rc == ARCHIVE_EOF && archive_write_close(out.get()) == ARCHIVE_OK;
}

std::optional<fs::path> acquire_tool(const std::string& name) {
    auto dir = download_directory();
    if (!dir)
        return std::nullopt;
    const fs::path folder = *dir / name;
    struct stat st {};
    if (::stat((folder / ".ok").c_str(), &st) == 0)
        return folder;

    const std::string base = download_base();
    auto body = fetch_bytes(base + "/dl/tools/manifest.json");
    if (!body)
        return std::nullopt;
    json manifest = json::parse(*body, nullptr, false);
    const std::string key = name + "-linux-x64";
    if (manifest.is_discarded() || !manifest.is_object() || !manifest.contains(key))
        return std::nullopt;
    const json& entry = manifest[key];
    if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string() ||
        !entry.contains("sha256") || !entry["sha256"].is_string())
        return std::nullopt;
    const std::string file = entry["file"], digest = entry["sha256"];
    if (!plain_file_name(file))
        return std::nullopt;

    const std::string source = base + "/dl/tools/" + file;
    auto bundle = fetch_bytes(source, "Загрузка набора «" + name + "»");
    if (!bundle) {
        log::warning("tool " + name + " download from " + source + " failed: " + bundle.error());
        return std::nullopt;
    }
    const bool digest_ok = sha256_hex(*bundle) == digest;
    (digest_ok ? log::info : log::warning)("tool " + name + " downloaded from " + source + ": " +
                                           std::to_string(bundle->size()) + " bytes, digest " +
                                           (digest_ok ? "matches" : "does not match"));
    if (!digest_ok)
        return std::nullopt;

    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!fs::create_directories(folder, ec) || ec)
        return std::nullopt;
    bool unpacked = file.ends_with(self_extractor_suffix)
                        ? run_self_extractor(*bundle, file, folder)
                        : extract_tar_gz(*bundle, folder);
    if (!unpacked)
        return std::nullopt;
    if (!platform::write_file_atomic(folder / ".ok", folder / ".ok.tmp", digest, 0644))
        return std::nullopt;
    return folder;
}

} // namespace tovrin
