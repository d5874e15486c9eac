/*
 * Carries a launch's record of git files to the time after the runner, then disarms what that
 * record does not cover. sweep_plan picks what to keep for the confinement level, and marker_text
 * and parse_marker store and restore it. Sweep walks the folder from one root descriptor, passing
 * git folders to treat_git_dir and `.git` files or links to treat_pointer. Both lead to
 * treat_hooks and treat_config, which rename or rewrite entries and note each change. Sets of
 * folders and files already handled keep pointers and includes from causing repeated work or
 * loops.
 */
#include "agent/git_sweep.hpp"

#include "agent/folder_reads.hpp"
#include "agent/git_config_file.hpp"
#include "agent/git_snapshot.hpp"
#include "platform/unique_fd.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin::agent {

namespace fs = std::filesystem;
using platform::UniqueFd;

SweepPlan sweep_plan(const fs::path& root, ConfinementLevel level, const GitProtection& git) {
    SweepPlan plan{root, {}, {}, {}, {}};
    // Without a mount view nothing was held read-only: only what is as the user left it.
    if (level == ConfinementLevel::full) {
        plan.kept_files = git.read_only;
        plan.kept_git_dirs = git.git_dirs;
        plan.kept_links = git.links;
    } else {
        // The kept lists stay empty here, so every lookup in them fails and the decision rests on
        // digests alone.
        plan.user_own = git.user_own;
    }
    return plan;
}

std::string marker_text(const SweepPlan& plan) {
    // Each record is a tag, a NUL, a value and a NUL; a path cannot hold a NUL, so nothing needs
    // escaping. The one-character strings are there because a NUL inside a literal would end it.
    std::string out = "root";
    out += '\0' + plan.root.string() + '\0';
    for (const auto& f : plan.kept_files)
        out += "file" + std::string(1, '\0') + f.string() + '\0';
    for (const auto& d : plan.kept_git_dirs)
        out += "gitdir" + std::string(1, '\0') + d.string() + '\0';
    for (const auto& [link, target] : plan.kept_links)
        out +=
            "link" + std::string(1, '\0') + link.string() + '\0' + "target" + '\0' + target + '\0';
    // Digest and path share one value with no separator; own_entry splits them by the digest's
    // fixed length.
    for (const auto& [path, digest] : plan.user_own)
        out += "own" + std::string(1, '\0') + digest + path.string() + '\0';
    return out;
}

namespace {

// Two hex digits for each of the 32 bytes of a SHA-256 digest.
constexpr size_t digest_chars = 64;

// A digest in hex, then the path it is of.
std::optional<std::pair<fs::path, std::string>> own_entry(std::string_view value) {
    // A value of exactly 64 characters has no path after the digest and is refused too.
    if (value.size() <= digest_chars ||
        !std::all_of(value.begin(), value.begin() + digest_chars,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    fs::path path(value.substr(digest_chars));
    if (!path.is_absolute())
        return std::nullopt;
    return std::pair(std::move(path), std::string(value.substr(0, digest_chars)));
}

} // namespace

// One record out of form refuses the whole text, so a cut-off marker never gives a partial plan if
// the cut falls inside a record. The root may stand anywhere but must occur once and be absolute.
std::optional<SweepPlan> parse_marker(std::string_view text) {
    SweepPlan plan;
    bool rooted = false, expect_target = false;
    while (!text.empty()) {
        const size_t a = text.find('\0');
        const size_t b = a == std::string_view::npos ? a : text.find('\0', a + 1);
        // For "file", NUL, "/w/a", NUL, a is 4 and b is 9: the tag is characters 0 to 3, the value
        // 5 to 8, and 10 characters are then removed.
        if (b == std::string_view::npos)
            return std::nullopt;
        const std::string_view tag = text.substr(0, a);
        const fs::path value(text.substr(a + 1, b - a - 1));
        if (tag == "root" && !rooted && value.is_absolute()) {
            plan.root = value;
            rooted = true;
        } else if (tag == "file") {
            plan.kept_files.push_back(value);
        } else if (tag == "gitdir") {
            plan.kept_git_dirs.push_back(value);
        } else if (tag == "link") {
            plan.kept_links.emplace_back(value, "");
            // The continue skips the reset below, so the flag lives for just the next record. A
            // target is accepted only there, and a text that ends on a link is refused.
            expect_target = true;
            text.remove_prefix(b + 1);
            continue;
        } else if (tag == "target" && expect_target) {
            plan.kept_links.back().second = value.string();
        } else if (tag == "own") {
            auto own = own_entry(value.string());
            if (!own)
                return std::nullopt;
            // For a path that occurs twice, the map keeps the first digest.
            plan.user_own.insert(std::move(*own));
        } else {
            return std::nullopt;
        }
        expect_target = false;
        text.remove_prefix(b + 1);
    }
    if (!rooted || expect_target)
        return std::nullopt;
    return plan;
}

namespace {

constexpr size_t largest_config = 16 << 20;
constexpr std::string_view quarantine = ".tovrin-quarantine";

bool contains(const std::vector<fs::path>& list, const fs::path& p) {
    return std::ranges::find(list, p) != list.end();
}

// A name beside `base` that nothing holds: `base`, then with a random tail, so a folder
// full of taken names costs no more than a few tries.
template <class Try> bool with_free_name(const std::string& base, Try attempt) {
    // The attempt must leave its reason in errno: EEXIST brings the next name, any other value
    // ends the search. At most 64 names are tried.
    std::mt19937_64 random{std::random_device{}()};
    for (int i = 0; i < 64; ++i) {
        // A dot, 16 hex digits and the terminator take 18 bytes.
        char tail[24];
        (void)std::snprintf(tail, sizeof tail, ".%016llx",
                            static_cast<unsigned long long>(random()));
        const std::string name = i == 0 ? base : base + tail;
        if (attempt(name))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Renames the entry itself, whatever it is, never over another.
std::optional<std::string> move_aside(int dir, const std::string& from, const std::string& to) {
    std::string moved;
    const bool ok = with_free_name(to, [&](const std::string& name) {
        // Overwritten at each try, so it holds the name in use only when the last try succeeded.
        moved = name;
        // RENAME_NOREPLACE fails with EEXIST on a taken name, which drives the retry; a plain
        // rename would overwrite what an earlier sweep put aside.
        return ::renameat2(dir, from.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0;
    });
    return ok ? std::optional(moved) : std::nullopt;
}

bool write_new_file(int dir, const std::string& base, std::string_view text, mode_t mode,
                    std::string& written) {
    return with_free_name(base, [&](const std::string& name) {
        // O_EXCL reports a taken name, even a dangling link, as EEXIST, so no existing file is
        // written to.
        UniqueFd f(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode));
        if (!f)
            return false;
        written = name;
        // The text is flushed to disk before success is reported, because treat_config then
        // replaces the only other copy. A file that could not be completed is removed.
        if (!platform::write_all(f.get(), text) || ::fsync(f.get()) != 0) {
            ::unlinkat(dir, name.c_str(), 0);
            // unlinkat may have changed errno; EIO tells with_free_name to stop rather than try
            // another name.
            errno = EIO;
            return false;
        }
        return true;
    });
}

// Does one sweep: run hands its list of changes away by move. It refers to the plan and the user's
// configuration without copying them, so both must outlive it.
class Sweep {
public:
    Sweep(const SweepPlan& plan, const UserGitConfig& user, fs::path agent_places)
        : plan_(plan), user_(user), agent_places_(std::move(agent_places)) {}

    std::vector<std::string> run() {
        // Everything below opens folders from this descriptor. A root that cannot be opened, or
        // whose last component is a link, gives an empty list.
        root_ =
            UniqueFd(::open(plan_.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!root_)
            return {};
        walk();
        // Every repository of the user reads these files, whether or not one in the folder names
        // them, so they are looked at apart from the walk.
        for (const auto& inc : user_.included)
            if (lies_in(inc, plan_.root) && !contains(plan_.kept_files, inc))
                treat_config_at(inc, plan_.root);
        return std::move(changes_);
    }

private:
    // The name is remembered because a folder called `.git` is treated as a git folder even when
    // its contents do not look like one.
    struct Pending {
        fs::path rel;
        bool named_git = false;
    };

    // Depth first with its own stack, so deep nesting does not deepen the call stack. Each folder
    // is opened afresh from the root, and one that cannot be opened is skipped.
    void walk() {
        std::vector<Pending> stack = {{"", false}};
        while (!stack.empty()) {
            Pending at = std::move(stack.back());
            stack.pop_back();
            UniqueFd fd = open_beneath(root_.get(), at.rel);
            if (!fd)
                continue;
            const auto entries = list_dir(fd.get());
            if (at.named_git || looks_like_git_dir(entries)) {
                treat_git_dir(fd.get(), at.rel);
                // Of a git folder's contents only these two are walked on, since they hold further
                // git folders: .git/modules is listed as a plain folder, then .git/modules/lib is
                // recognised by its contents.
                for (const char* nest : {"modules", "worktrees"})
                    if (has(entries, nest, DT_DIR))
                        stack.push_back({at.rel / nest, false});
                continue;
            }
            for (const auto& e : entries) {
                // The type is the entry's own, so a link to a folder is not entered.
                if (e.type == DT_DIR)
                    stack.push_back({at.rel / e.name, e.name == ".git"});
                else if (e.name == ".git" && (e.type == DT_REG || e.type == DT_LNK))
                    treat_pointer(fd.get(), at.rel);
            }
        }
    }

    static bool has(const std::vector<FolderEntry>& entries, std::string_view name,
                    unsigned char type) {
        return std::ranges::any_of(
            entries, [&](const FolderEntry& e) { return e.name == name && e.type == type; });
    }
    // As git tells a git folder: HEAD, and objects and refs or a commondir naming them.
    static bool looks_like_git_dir(const std::vector<FolderEntry>& entries) {
        const bool head = has(entries, "HEAD", DT_REG) || has(entries, "HEAD", DT_LNK);
        return head && ((has(entries, "objects", DT_DIR) && has(entries, "refs", DT_DIR)) ||
                        has(entries, "commondir", DT_REG) || has(entries, "commondir", DT_LNK));
    }

    void note(const std::string& change) { changes_.push_back(change); }

    void treat_git_dir(int fd, const fs::path& rel) {
        struct stat st {};
        // Device and inode identify the folder, so one reached both by the walk and through a
        // pointer is treated once.
        if (::fstat(fd, &st) != 0 || !seen_.insert({st.st_dev, st.st_ino}).second)
            return;
        const fs::path dir = (plan_.root / rel).lexically_normal();
        const bool kept_dir = contains(plan_.kept_git_dirs, dir);
        // Both must hold: the git folder was known at launch and this very entry was bound
        // read-only.
        auto kept = [&](const char* name) {
            return kept_dir && contains(plan_.kept_files, dir / name);
        };
        // A commondir makes git take configuration and hooks from another folder, so one that is
        // neither kept nor of the usual worktree form is renamed.
        if (!kept("commondir") && stat_at(fd, "commondir") && !worktree_commondir(fd, rel))
            if (auto moved = move_aside(fd, "commondir", "commondir.planted"))
                note((dir / "commondir").string() + ": moved to " + *moved);
        // Hooks stay for any of three reasons: they were bound read-only, they are a link with its
        // launch target, or their digest is unchanged.
        if (!kept("hooks") && !(kept_dir && kept_link(fd, dir / "hooks")) &&
            !own_hooks(fd, dir / "hooks"))
            treat_hooks(fd, dir, "hooks");
        // Relative hooks paths start at the worktree: /w/a for /w/a/.git. For a git folder of
        // another name, such as one under modules, the root stands in.
        const fs::path top = rel.filename() == ".git" ? dir.parent_path() : plan_.root;
        for (const char* name : {"config", "config.worktree"})
            if (!kept(name))
                treat_config_or_follow(fd, dir / name, top);
        // The configuration itself could not change, but a file or hooks folder it names may have
        // been created since.
        if (kept_dir)
            treat_kept_config_references(fd, dir, rel);
        if (user_.hooks_path) {
            const fs::path hooks = config_path(*user_.hooks_path, top, user_.home);
            if (lies_in(hooks, plan_.root) && !contains(plan_.kept_files, hooks))
                treat_hooks_at(hooks);
        }
    }

    // The link as it was at launch: what it names is bound read-only.
    bool kept_link(int fd, const fs::path& link) const {
        auto it =
            std::ranges::find(plan_.kept_links, link, &std::pair<fs::path, std::string>::first);
        if (it == plan_.kept_links.end())
            return false;
        char buf[4096];
        const ssize_t n = ::readlinkat(fd, link.filename().c_str(), buf, sizeof buf);
        // Compares the link's text, not where it leads, so another spelling of the same target
        // counts as changed.
        return n > 0 && std::string_view(buf, static_cast<size_t>(n)) == it->second;
    }

    // A worktree's own folder names its repository's with "../..": nothing planted.
    static bool worktree_commondir(int fd, const fs::path& rel) {
        // For .git/worktrees/x, "../.." is .git itself. The same text in a folder not directly
        // under worktrees does not pass.
        if (rel.parent_path().filename() != "worktrees")
            return false;
        auto text = read_at(fd, "commondir", 4096);
        return text && (*text == "../..\n" || *text == "../..");
    }

    // What a kept configuration names in the folder that did not exist at launch.
    void treat_kept_config_references(int fd, const fs::path& dir, const fs::path& rel) {
        const fs::path top = rel.filename() == ".git" ? dir.parent_path() : plan_.root;
        for (const char* name : {"config", "config.worktree"}) {
            auto text = read_at(fd, name, largest_config);
            if (!text)
                continue;
            treat_references(*text, dir, top);
        }
    }

    // What a trusted configuration names in the folder, unless bound read-only.
    void treat_references(std::string_view text, const fs::path& base, const fs::path& top) {
        // Included files may name further files in turn; treat_config_or_follow ends such a chain.
        const auto refs = config_references(text, base, top, user_.home);
        for (const auto& inc : refs.included)
            if (lies_in(inc, plan_.root) && !contains(plan_.kept_files, inc))
                treat_config_at(inc, top);
        if (refs.hooks_path && lies_in(*refs.hooks_path, plan_.root) &&
            !contains(plan_.kept_files, *refs.hooks_path))
            treat_hooks_at(*refs.hooks_path);
    }

    // The user's own at launch, unchanged: kept. `now` digests it as it stands.
    bool own(const fs::path& path, const auto& now) const {
        // The digest is computed only for a path in the plan, so with a mount view, where the map
        // is empty, nothing is read for it. A digest that cannot be made equals no stored one.
        auto it = plan_.user_own.find(path);
        return it != plan_.user_own.end() && now() == it->second;
    }
    bool own_hooks(int fd, const fs::path& hooks) const {
        return own(hooks, [&] { return hooks_digest(fd, hooks.filename()); });
    }

    // A configuration the user had is kept, and what it names is looked at in turn; any
    // other is treated.
    void treat_config_or_follow(int fd, const fs::path& file, const fs::path& top) {
        const std::string name = file.filename();
        if (!own(file, [&] { return config_digest(fd, name); })) {
            treat_config(fd, file.parent_path(), name);
            return;
        }
        // Two files may include each other; each is followed once, which ends the loop.
        if (!followed_.insert(file).second)
            return;
        if (auto text = read_at(fd, name, largest_config))
            treat_references(*text, file.parent_path(), top);
    }

    // A file by its path in the folder, through its folder's descriptor.
    void treat_config_at(const fs::path& file, const fs::path& top) {
        UniqueFd dir = open_beneath(root_.get(), file.parent_path().lexically_relative(plan_.root));
        if (dir)
            treat_config_or_follow(dir.get(), file, top);
    }

    void treat_hooks_at(const fs::path& hooks) {
        // The root's own parent lies outside the folder, so the root cannot be renamed from here.
        if (hooks == plan_.root)
            return;
        UniqueFd dir =
            open_beneath(root_.get(), hooks.parent_path().lexically_relative(plan_.root));
        if (dir && !own_hooks(dir.get(), hooks))
            treat_hooks(dir.get(), hooks.parent_path(), hooks.filename().string());
    }

    // A link is moved whatever it names; a folder when it holds a hook git would run.
    void treat_hooks(int fd, const fs::path& dir, const std::string& name) {
        auto st = stat_at(fd, name);
        if (!st || !(S_ISLNK(st->st_mode) || S_ISDIR(st->st_mode)))
            return;
        if (S_ISDIR(st->st_mode)) {
            UniqueFd hooks(
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!hooks)
                return;
            const auto entries = list_dir(hooks.get());
            // A folder without an active hook stays where it is, sample files included.
            if (std::ranges::none_of(entries,
                                     [](const FolderEntry& e) { return active_hook(e.name); }))
                return;
        }
        // The rename takes the folder whole, or the link but not its target. An empty folder then
        // takes the old name, where git finds no hook to run.
        auto moved = move_aside(fd, name, name + std::string(quarantine));
        if (!moved)
            return;
        ::mkdirat(fd, name.c_str(), 0755);
        note((dir / name).string() + ": hooks moved to " + *moved);
    }

    void treat_config(int fd, const fs::path& dir, const std::string& name) {
        auto st = stat_at(fd, name);
        if (!st)
            return;
        const std::string aside = name + std::string(quarantine);
        // A link is not read or rewritten: it goes aside whole, and no file takes its place.
        if (S_ISLNK(st->st_mode)) {
            if (auto moved = move_aside(fd, name, aside))
                note((dir / name).string() + ": a link, moved to " + *moved);
            return;
        }
        if (!S_ISREG(st->st_mode))
            return;
        auto text = read_at(fd, name, largest_config);
        // This covers a file past largest_config as well: what cannot be examined does not stay
        // under the name git reads.
        if (!text) {
            if (auto moved = move_aside(fd, name, aside))
                note((dir / name).string() + ": unreadable, moved to " + *moved);
            return;
        }
        if (!may_run_programs(*text))
            return;
        auto entries = list_config(*text);
        if (!entries)
            return; // git refuses the file too
        std::vector<ConfigEntry> moved;
        std::vector<std::string> keys;
        for (auto& e : *entries)
            if (runs_program(e.key)) {
                // keys holds each key once, for removal from the text; moved holds each entry. A
                // key set twice gives one key, two quarantined entries and two notes.
                if (std::ranges::find(keys, e.key) == keys.end())
                    keys.push_back(e.key);
                moved.push_back(std::move(e));
            }
        if (keys.empty())
            return;
        auto rest = without_keys(*text, keys);
        if (!rest)
            return;
        std::string kept_as, replaced;
        // The order protects the user's settings: first the removed entries are on disk, then the
        // remaining text, and only then does a rename replace the configuration. A failure at any
        // step leaves the old file in place. The replacement asks for the old permission bits, the
        // quarantine file for access by its owner alone.
        if (!write_new_file(fd, aside, quarantine_text(moved, (dir / name).string()), 0600,
                            kept_as) ||
            !write_new_file(fd, name + ".tovrin-new", *rest, st->st_mode & 0777, replaced))
            return;
        // Both names are in one folder, so the rename is atomic: git reads the old file or the new
        // one, never a part.
        if (::renameat(fd, replaced.c_str(), fd, name.c_str()) != 0) {
            ::unlinkat(fd, replaced.c_str(), 0);
            return;
        }
        for (const auto& e : moved)
            note((dir / name).string() + ": " + e.key + " moved to " + kept_as);
    }

    // A `.git` file or link: a target in an agent's places outside the folder is refused;
    // one in the folder is swept as a git folder wherever it lies.
    void treat_pointer(int fd, const fs::path& rel) {
        // The folder that holds the pointer, against which a relative target is resolved:
        // "../store/x" in /w/a names /w/store/x.
        const fs::path top = (plan_.root / rel).lexically_normal();
        if (contains(plan_.kept_files, top / ".git"))
            return;
        auto st = stat_at(fd, ".git");
        std::optional<std::string> target;
        if (st && S_ISLNK(st->st_mode)) {
            char buf[4096];
            const ssize_t n = ::readlinkat(fd, ".git", buf, sizeof buf);
            if (n > 0)
                target = std::string(buf, static_cast<size_t>(n));
        } else if (auto text = read_at(fd, ".git", 4096)) {
            target = gitdir_pointer(*text);
        }
        if (!target)
            return;
        const fs::path named = config_path(*target, top, user_.home);
        std::error_code ec;
        // Resolves links in the part of the path that exists and accepts a missing tail, so a
        // target that passes through a link is judged by where it ends up. On an error the path is
        // used as written.
        const fs::path real = fs::weakly_canonical(named, ec);
        const fs::path where = ec ? named : real;
        // The target need not look like a git folder, since git would use it as one through this
        // pointer. A target outside both the folder and the agent's places is left alone.
        if (lies_in(where, plan_.root)) {
            UniqueFd git = open_beneath(root_.get(), where.lexically_relative(plan_.root));
            if (git)
                treat_git_dir(git.get(), where.lexically_relative(plan_.root));
        } else if (lies_in(where, agent_places_)) {
            if (auto moved = move_aside(fd, ".git", ".git" + std::string(quarantine)))
                note((top / ".git").string() + ": points into an agent's home, moved to " + *moved);
        }
    }

    const SweepPlan& plan_;
    const UserGitConfig& user_;
    fs::path agent_places_;
    UniqueFd root_;
    std::set<std::pair<dev_t, ino_t>> seen_;
    std::set<fs::path> followed_;
    std::vector<std::string> changes_;
};

} // namespace

std::vector<std::string> sweep_git(const SweepPlan& plan, const UserGitConfig& user,
                                   const fs::path& agent_places) {
    return Sweep(plan, user, agent_places).run();
}

} // namespace tovrin::agent
