/*
 * Deletes one file below a root, then climbs from its directory towards the root, removing
 * directories that hold nothing but junk files. The work goes through directory descriptors
 * obtained when the path is resolved. Tidying is best effort: it stops at the first directory it
 * cannot clear, and the call still succeeds because the file itself is gone.
 */
#include "folder/remove.hpp"

#include "commands/error_words.hpp"
#include "folder/confine.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace tovrin::folder {

namespace {

bool is_junk(std::string_view name) {
    return std::find(JUNK_NAMES.begin(), JUNK_NAMES.end(), name) != JUNK_NAMES.end();
}

// The directory's entries when all of them are junk; nullopt otherwise.
std::optional<std::vector<std::string>> junk_only(int dirfd) {
    // closedir closes the descriptor it was given, so a duplicate keeps the target's own open for
    // the unlinkat calls. Both share one read position, hence the rewind below.
    int dup_fd = ::dup(dirfd);
    DIR* dir = dup_fd < 0 ? nullptr : ::fdopendir(dup_fd);
    if (!dir) {
        if (dup_fd >= 0)
            ::close(dup_fd);
        return std::nullopt;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
    ::rewinddir(dir);
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir)) { // NOLINT(concurrency-mt-unsafe): our own stream
        std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        // One other name, subdirectories included, settles it. An empty directory gives an empty
        // list, not nullopt, and is removed as well.
        if (!is_junk(n))
            return std::nullopt;
        names.emplace_back(n);
    }
    return names;
}

void tidy_up(const Confined& target) {
    // For directories a/b, level 2 removes b through dir_at(1), then level 1 removes a through
    // dir_at(0). Stopping at 1 spares the root.
    for (size_t level = target.dirs.size(); level >= 1; --level) {
        int dir = target.dir_at(level);
        auto junk = junk_only(dir);
        if (!junk)
            return;
        for (const auto& name : *junk)
            if (::unlinkat(dir, name.c_str(), 0) != 0)
                return;
        const std::string& dirname = target.parts[level - 1];
        // AT_REMOVEDIR fails on a directory that is not empty, so a file created since the listing
        // keeps its directory.
        if (::unlinkat(target.dir_at(level - 1), dirname.c_str(), AT_REMOVEDIR) != 0)
            return;
    }
}

} // namespace

Result<void> remove_file(const std::filesystem::path& root, std::vector<std::string> parts) {
    auto rootfd = TRY(open_dir(root));
    auto target = TRY(resolve_inside(rootfd.get(), std::move(parts), false));
    struct stat st {};
    if (::fstatat(target.parent(), target.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        return fail(error_words::not_a_file);
    if (::unlinkat(target.parent(), target.name().c_str(), 0) != 0)
        return fail(sys_error_text(errno));
    tidy_up(target);
    return {};
}

} // namespace tovrin::folder
