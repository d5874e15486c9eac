#include "agent/git_protection.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <sys/stat.h>

namespace tovrin {

namespace fs = std::filesystem;

namespace {

constexpr std::array kept_in_git_dir = {"config", "hooks", "commondir", "config.worktree"};

enum class Kind { none, file, dir };
Kind kind_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return Kind::none;
    return S_ISDIR(st.st_mode) ? Kind::dir : S_ISREG(st.st_mode) ? Kind::file : Kind::none;
}

struct Collector {
    const fs::path& root;
    GitProtection& out;
    std::set<fs::path> pinned;

    // The folder and every folder between it and the root.
    void pin_down_to(const fs::path& dir) {
        for (fs::path p = dir; p != root && p.has_relative_path(); p = p.parent_path())
            pinned.insert(p);
    }

    // A git folder: its own settings, then its submodules' and worktrees'.
    void add_git_dir(const fs::path& git, size_t levels) {
        pin_down_to(git);
        out.git_dirs.push_back(git);
        for (const char* name : kept_in_git_dir)
            if (kind_of(git / name) != Kind::none)
                out.read_only.push_back(git / name);
        if (levels == 0)
            return;
        for (const char* nest : {"modules", "worktrees"}) {
            std::error_code ec;
            for (fs::directory_iterator it(git / nest, ec), end; !ec && it != end; it.increment(ec))
                if (kind_of(it->path()) == Kind::dir)
                    add_git_dir(it->path(), levels - 1);
        }
    }
};

} // namespace

GitProtection find_git_protection(const fs::path& root, const GitSearchBound& bound) {
    GitProtection out;
    Collector c{root, out, {}};
    std::deque<std::pair<fs::path, size_t>> queue = {{root, 0}};
    size_t listed = 0, repositories = 0;
    // Breadth first: when the bound cuts the search, the shallow repositories are protected.
    while (!queue.empty()) {
        auto [dir, level] = std::move(queue.front());
        queue.pop_front();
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
                out.read_only.push_back(git);
            } else {
                c.add_git_dir(git, 3);
            }
        }
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename() == ".git")
                continue;
            std::error_code type_ec;
            if (!it->is_directory(type_ec) || it->is_symlink(type_ec))
                continue;
            if (level == bound.max_depth) {
                out.truncated = true;
                break;
            }
            queue.emplace_back(it->path(), level + 1);
        }
    }
    out.pinned.assign(c.pinned.begin(), c.pinned.end());
    return out;
}

std::vector<fs::path> move_planted_commondir(const GitProtection& git) {
    std::vector<fs::path> moved;
    for (const auto& dir : git.git_dirs) {
        const fs::path planted = dir / "commondir";
        if (std::ranges::find(git.read_only, planted) != git.read_only.end() ||
            kind_of(planted) == Kind::none)
            continue;
        std::error_code ec;
        fs::rename(planted, dir / "commondir.planted", ec);
        if (!ec)
            moved.push_back(planted);
    }
    return moved;
}

} // namespace tovrin
