/*
 * Finds the app's folders and reads and writes whole files. The cache, data and config lookups
 * share one rule: an absolute XDG variable, else a default under home, else nullopt; none of them
 * creates the folder. Saving fills a temporary file, syncs and closes it, then renames it over the
 * target, so a reader opening the target finds the old text or the new, not a mix.
 */
#include "platform/dirs.hpp"

#include "core/config.hpp"
#include "platform/unique_fd.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

namespace tovrin::platform {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
    const char* h = std::getenv("HOME"); // NOLINT(concurrency-mt-unsafe): nothing calls setenv
    // An empty HOME counts as unset, and the question passes to GLib.
    if (h && *h)
        return fs::path(h);
    const char* g = g_get_home_dir();
    if (g && *g)
        return fs::path(g);
    return std::nullopt;
}

namespace {

// The app's folder under an XDG base folder: the variable when absolute, else its default
// under home.
std::optional<fs::path> app_dir(const char* variable, const fs::path& under_home) {
    const char* x = std::getenv(variable); // NOLINT(concurrency-mt-unsafe): nothing calls setenv
    // A relative value is ignored, as it would depend on the current directory:
    // XDG_CACHE_HOME=/tmp/c gives a folder under /tmp/c, while XDG_CACHE_HOME=c gives one under
    // ~/.cache.
    if (x && *x == '/')
        return fs::path(x) / config::identifier;
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    return *home / under_home / config::identifier;
}

} // namespace

std::optional<fs::path> cache_dir() {
    return app_dir("XDG_CACHE_HOME", ".cache");
}

std::optional<fs::path> data_dir() {
    return app_dir("XDG_DATA_HOME", fs::path(".local") / "share");
}

std::optional<fs::path> config_dir() {
    return app_dir("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> downloads_dir() {
    // GLib caches the XDG user dirs for the process; reload so tests can change them.
    g_reload_user_special_dirs_cache();
    const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (d && *d)
        return fs::path(d);
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    return *home / "Downloads";
}

// realpath resolves links and needs every component to exist, so a path yet to be created is an
// error.
Result<fs::path> canonical(const fs::path& p) {
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf))
        return fail(sys_error_text(errno));
    return fs::path(buf);
}

// stat follows links, so a dangling link gives false, as does a path whose folders may not be
// searched.
bool has_metadata(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

Result<std::string> read_file(const fs::path& p) {
    UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(sys_error_text(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        // A read may return less than the buffer holds, so only 0 means the end of the file.
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(sys_error_text(errno));
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Result<void> write_file_atomic(const fs::path& target, const fs::path& tmp, std::string_view bytes,
                               int mode) {
    // `mode` counts only when tmp is created, and less the umask; a leftover tmp is truncated and
    // keeps its own mode.
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd)
        return fail(sys_error_text(errno));
    if (auto written = write_all(fd.get(), bytes); !written) {
        ::unlink(tmp.c_str());
        return written;
    }
    if (::fsync(fd.get()) != 0) {
        // unlink may change errno, so the cause is saved first.
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(sys_error_text(e));
    }
    // A file system may report a failed write-back only at close (NFS, a full quota).
    if (::close(fd.release()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(sys_error_text(e));
    }
    // Both paths must be on one file system, or this fails and the old target stays.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(sys_error_text(e));
    }
    // The new name is recorded in the folder, which needs its own fsync to survive a power loss.
    // The file is already in place by now, so a failure here is not reported.
    UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
    return {};
}

} // namespace tovrin::platform
