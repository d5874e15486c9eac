/*
 * Searches a folder for git repositories and gathers the paths in it that steer the user's git:
 * configurations, hooks, pointer files and what they include. read_user_git_config first collects
 * what the user's own settings name. find_git_protection then walks the folder breadth first and
 * hands each .git it finds to a Collector, which follows pointers, includes, submodules and
 * worktrees and fills one GitProtection. The search changes nothing on disk, and its bounds show
 * in the result as truncated.
 */
#include "agent/git_protection.hpp"

#include "agent/git_config_file.hpp"
#include "platform/dirs.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <sys/stat.h>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

constexpr std::array kept_in_git_dir = {"config", "hooks", "commondir", "config.worktree"};

enum class Kind { none, file, dir };
bool is_link(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// lstat looks at the entry itself, so a link counts as none, as does a fifo or a missing path.
Kind kind_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return Kind::none;
    return S_ISDIR(st.st_mode) ? Kind::dir : S_ISREG(st.st_mode) ? Kind::file : Kind::none;
}

// A file or folder the user's git reads, as it stands: links resolved, or nullopt.
std::optional<fs::path> existing(const fs::path& p) {
    std::error_code ec;
    auto real = fs::canonical(p, ec);
    if (ec)
        return std::nullopt;
    return real;
}

std::optional<std::string> text_of(const fs::path& p) {
    if (kind_of(p) != Kind::file)
        return std::nullopt;
    auto text = platform::read_file(p);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

// The state of one search. root, user and out are references and must outlive it. Pinned folders
// are held in a set because many kept paths share parents; find_git_protection copies them to out
// at the end.
struct Collector {
    const fs::path& root;
    const UserGitConfig& user;
    GitProtection& out;
    std::set<fs::path> pinned;
    std::set<fs::path> seen_configs;

    // A file or folder in the folder the user's git reads: bound read-only as it is.
    void keep(const fs::path& p) {
        // Tested on the path as named and again once links are resolved, so a link in the folder
        // that leads out of it is not kept. The root itself is refused too, since binding it
        // read-only would take the whole folder from the runner.
        if (!lies_in(p, root))
            return;
        auto real = existing(p);
        if (!real || !lies_in(*real, root) || *real == root ||
            std::ranges::find(out.read_only, *real) != out.read_only.end())
            return;
        // Without this, renaming a parent would carry the protected file away and leave its old
        // path free for a new one.
        pin_down_to(real->parent_path());
        out.read_only.push_back(*real);
    }

    // A configuration in the folder and what it includes, to git's own depth.
    void follow_config(const fs::path& file, const fs::path& top, size_t depth) {
        // The set ends cycles, such as two files that include each other. The depth is tested
        // first, so a file reached at depth 0 is not marked as seen and can still be read by a
        // shorter way.
        if (depth == 0 || !seen_configs.insert(file).second)
            return;
        auto text = text_of(file);
        if (!text)
            return;
        const auto refs = config_references(*text, file.parent_path(), top, user.home);
        for (const auto& inc : refs.included) {
            keep(inc);
            // An include outside the folder is not followed. One inside is read in turn, with its
            // own folder as the base for its includes, while top stays the same for a relative
            // hooksPath.
            if (lies_in(inc, root))
                follow_config(inc, top, depth - 1);
        }
        if (refs.hooks_path)
            keep(*refs.hooks_path);
    }

    // What the user's own configuration makes this repository's git read.
    void follow_user_config(const fs::path& top) {
        for (const auto& inc : user.included)
            keep(inc);
        // Resolved anew for each repository: a hooksPath of .h means /w/a/.h for the worktree /w/a
        // and /w/b/.h for /w/b.
        if (user.hooks_path)
            keep(config_path(*user.hooks_path, top, user.home));
    }

    // The folder and every folder between it and the root.
    void pin_down_to(const fs::path& dir) {
        // For the root /w, the folder /w/a/b pins /w/a/b and /w/a but not /w. The second condition
        // ends the walk at the top of the filesystem.
        for (fs::path p = dir; p != root && p.has_relative_path(); p = p.parent_path())
            pinned.insert(p);
    }

    // A `.git` file's folder in the folder (a separate git folder) is that repository's.
    void add_pointed_git_dir(const fs::path& pointer, const fs::path& top) {
        auto text = text_of(pointer);
        auto target = text ? gitdir_pointer(*text) : std::nullopt;
        if (!target)
            return;
        // A relative pointer is taken from the folder that holds the .git file: ../.git/modules/x
        // read in /w/x leads to /w/.git/modules/x.
        auto real = existing(config_path(*target, top, user.home));
        if (real && lies_in(*real, root) && kind_of(*real) == Kind::dir)
            add_git_dir(*real, 3, top);
    }

    // A git folder: its own settings, then its submodules' and worktrees'.
    void add_git_dir(const fs::path& git, size_t levels, const fs::path& top) {
        // A git folder can be reached both from its parent repository and through a pointer file;
        // the first visit does the work.
        if (std::ranges::find(out.git_dirs, git) != out.git_dirs.end())
            return;
        pin_down_to(git);
        out.git_dirs.push_back(git);
        // Names that are absent, or are links, are passed over here; a hooks link is handled just
        // below.
        for (const char* name : kept_in_git_dir)
            if (kind_of(git / name) != Kind::none)
                out.read_only.push_back(git / name);
        if (is_link(git / "hooks")) {
            keep(git / "hooks");
            std::error_code ec;
            // The link's own text is recorded even when its target lies outside the folder and
            // keep has bound nothing.
            if (auto target = fs::read_symlink(git / "hooks", ec); !ec)
                out.links.emplace_back(git / "hooks", target.string());
        }
        follow_config(git / "config", top, 10);
        follow_config(git / "config.worktree", top, 10);
        follow_user_config(top);
        // Starting from 3, nested folders are entered at 2, 1 and 0. The one at 0 is still
        // recorded, but nothing below it is listed.
        if (levels == 0)
            return;
        for (const char* nest : {"modules", "worktrees"}) {
            std::error_code ec;
            // A missing modules or worktrees folder sets ec, and the loop then does not run.
            for (fs::directory_iterator it(git / nest, ec), end; !ec && it != end; it.increment(ec))
                if (kind_of(it->path()) == Kind::dir)
                    add_git_dir(it->path(), levels - 1, top);
        }
    }
};

} // namespace

UserGitConfig read_user_git_config() {
    UserGitConfig user;
    const auto home = platform::home_dir();
    if (!home)
        return user;
    user.home = *home;
    const char* xdg = std::getenv("XDG_CONFIG_HOME"); // NOLINT(concurrency-mt-unsafe)
    // An XDG_CONFIG_HOME that is set but empty counts as unset.
    const fs::path xdg_git = (xdg && *xdg ? fs::path(xdg) : *home / ".config") / "git" / "config";
    std::vector<fs::path> files = {"/etc/gitconfig", xdg_git, *home / ".gitconfig"};
    std::set<fs::path> seen;
    // Breadth first through the includes, to git's own depth.
    for (size_t i = 0; i < files.size() && i < 64; ++i) {
        if (!seen.insert(files[i]).second)
            continue;
        auto text = platform::read_file(files[i]);
        if (!text || !may_reference_files(*text))
            continue;
        auto entries = list_config(*text);
        if (!entries)
            continue;
        for (const auto& e : *entries) {
            if (names_included_file(e.key)) {
                files.push_back(config_path(e.value, files[i].parent_path(), *home));
                user.included.push_back(files.back());
            } else if (e.key == "core.hookspath") {
                // Kept as written, because a relative value has a meaning only with a repository's
                // worktree, which follow_user_config supplies.
                user.hooks_path = e.value;
            }
        }
    }
    return user;
}

GitProtection find_git_protection(const fs::path& root, const GitSearchBound& bound) {
    return find_git_protection(root, read_user_git_config(), bound);
}

GitProtection find_git_protection(const fs::path& root, const UserGitConfig& user,
                                  const GitSearchBound& bound) {
    GitProtection out;
    Collector c{root, user, out, {}, {}};
    std::deque<std::pair<fs::path, size_t>> queue = {{root, 0}};
    size_t listed = 0, repositories = 0;
    // Breadth first: when the bound cuts the search, the shallow repositories are protected.
    while (!queue.empty()) {
        auto [dir, level] = std::move(queue.front());
        queue.pop_front();
        // Counted before the folder is looked at: with max_folders 2, the third folder ends the
        // search and its .git is not examined.
        if (++listed > bound.max_folders) {
            out.truncated = true;
            break;
        }
        const fs::path git = dir / ".git";
        if (const Kind k = kind_of(git); k != Kind::none) {
            if (++repositories > bound.max_repositories) {
                out.truncated = true;
                break;
            }
            if (k == Kind::file) {
                c.pin_down_to(dir);
                // The pointer file is bound as well as the folder it names; otherwise it could be
                // rewritten to name another git folder.
                out.read_only.push_back(git);
                c.add_pointed_git_dir(git, dir);
            } else {
                c.add_git_dir(git, 3, dir);
            }
        }
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename() == ".git")
                continue;
            std::error_code type_ec;
            // is_directory follows links, so links are ruled out separately; one could lead out of
            // the folder or back to a parent.
            if (!it->is_directory(type_ec) || it->is_symlink(type_ec))
                continue;
            // A folder at the deepest level still has its own .git handled above; only its
            // subfolders are left out. This break leaves the listing, and the other queued folders
            // are still visited.
            if (level == bound.max_depth) {
                out.truncated = true;
                break;
            }
            queue.emplace_back(it->path(), level + 1);
        }
    }
    // The set is sorted by path component, so a parent comes before what lies in it: /w/a, then
    // /w/a/b.
    out.pinned.assign(c.pinned.begin(), c.pinned.end());
    return out;
}

} // namespace tovrin::agent
