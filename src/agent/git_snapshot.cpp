/*
 * Turns configuration files and hooks folders under a root into hex SHA-256 digests, so a later
 * state can be compared with an earlier one. take_git_snapshot gathers the paths, opens each one's
 * parent beneath the root descriptor and passes the entry to config_digest or hooks_digest. The
 * sweep calls the same two functions again, so the pieces they hash and their order must stay
 * alike for both. A path that yields no digest is absent from the map.
 */
#include "agent/git_snapshot.hpp"

#include "agent/folder_reads.hpp"
#include "agent/git_config_policy.hpp"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <set>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin::agent {

namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

constexpr size_t largest_file = 16 << 20;
constexpr size_t most_hooks = 256;

// Each piece with its length, so that no two sequences of pieces hash alike.
class Digest {
public:
    Digest() { crypto_hash_sha256_init(&state_); }
    Digest& add(std::string_view piece) {
        // "ab" then "c" hashes as 2, ab, 1, c, while "a" then "bc" hashes as 1, a, 2, bc.
        const uint64_t size = piece.size();
        crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(&size),
                                  sizeof size);
        crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()),
                                  piece.size());
        return *this;
    }
    // Finalises the state, so a Digest gives its text once and takes no pieces after. The 32 bytes
    // become 64 characters.
    std::string hex() {
        unsigned char out[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&state_, out);
        char text[2 * sizeof out + 1];
        sodium_bin2hex(text, sizeof text, out, sizeof out);
        return text;
    }

private:
    crypto_hash_sha256_state state_{};
};

std::optional<std::string> link_text(int fd, const std::string& name) {
    char buf[4096];
    const ssize_t n = ::readlinkat(fd, name.c_str(), buf, sizeof buf);
    // readlinkat cuts a long target without an error, so a full buffer counts as a failure.
    if (n < 0 || static_cast<size_t>(n) == sizeof buf)
        return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

} // namespace

std::optional<std::string> config_digest(int dir_fd, const std::string& name) {
    auto text = read_at(dir_fd, name, largest_file);
    if (!text)
        return std::nullopt;
    return Digest().add("file").add(*text).hex();
}

std::optional<std::string> hooks_digest(int dir_fd, const std::string& name) {
    auto st = stat_at(dir_fd, name);
    if (!st)
        return std::nullopt;
    Digest d;
    if (S_ISLNK(st->st_mode)) {
        auto target = link_text(dir_fd, name);
        if (!target)
            return std::nullopt;
        d.add("link").add(*target);
    } else if (S_ISDIR(st->st_mode)) {
        d.add("dir");
    } else {
        return std::nullopt;
    }
    // What git runs: through the link, and through each hook that is a link.
    UniqueFd hooks(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A link that leads to no folder still gets a digest, which changes once a folder appears
    // there.
    if (!hooks)
        return d.add("none").hex();
    auto entries = list_dir(hooks.get());
    std::erase_if(entries, [](const FolderEntry& e) { return !active_hook(e.name); });
    if (entries.size() > most_hooks)
        return std::nullopt;
    // Directory order may differ between two reads of the same folder; sorted names give the same
    // digest.
    std::ranges::sort(entries, {}, &FolderEntry::name);
    size_t read = 0;
    for (const auto& e : entries) {
        d.add(e.name);
        if (e.type == DT_LNK) {
            auto target = link_text(hooks.get(), e.name);
            if (!target)
                return std::nullopt;
            d.add(*target);
        }
        struct stat hook {};
        // Flags of 0 follow a link, so the mode is that of the file git would run; making a hook
        // executable changes the digest.
        if (::fstatat(hooks.get(), e.name.c_str(), &hook, 0) != 0) {
            d.add("none");
            continue;
        }
        d.add(std::to_string(hook.st_mode));
        if (!S_ISREG(hook.st_mode))
            continue;
        // The bound is shared by the folder's hooks: after 10 MiB, the next may hold 6 MiB.
        auto text = read_at(hooks.get(), e.name, largest_file - read, true);
        if (!text)
            return std::nullopt;
        read += text->size();
        d.add(*text);
    }
    return d.hex();
}

std::map<fs::path, std::string> take_git_snapshot(int root_fd, const fs::path& root,
                                                  const GitProtection& git) {
    // A path named both in read_only and through git_dirs is digested once.
    std::set<fs::path> places;
    for (const auto& p : git.read_only)
        places.insert(p.lexically_normal());
    for (const auto& dir : git.git_dirs)
        for (const char* name : {"config", "config.worktree", "hooks"})
            places.insert((dir / name).lexically_normal());
    std::map<fs::path, std::string> out;
    for (const auto& p : places) {
        if (!lies_in(p, root) || p == root)
            continue;
        // With root /w, /w/.git/config gives ".git"; /w/x gives ".", cleared to the empty path for
        // the root itself.
        fs::path rel = p.parent_path().lexically_relative(root);
        if (rel == ".")
            rel.clear();
        UniqueFd dir = open_beneath(root_fd, rel);
        auto st = dir ? stat_at(dir.get(), p.filename()) : std::nullopt;
        if (!st)
            continue;
        auto digest = S_ISREG(st->st_mode) ? config_digest(dir.get(), p.filename())
                                           : hooks_digest(dir.get(), p.filename());
        if (digest)
            out.emplace(p, std::move(*digest));
    }
    return out;
}

} // namespace tovrin::agent
