#include "folder/walk.hpp"

#include "core/clock.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "platform/unique_fd.hpp"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace tovrin {

namespace {

struct Pending {
    std::shared_ptr<UniqueFd> parent; // kept open while children wait, so open fds stay ~depth
    std::string name;
    std::string prefix;
};

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Names rarely need escaping; those that do go through the JSON library.
bool plain_json_text(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == '"' || c == '\\')
            return false;
    return true;
}

void append_json_string(std::string& out, const std::string& text) {
    if (plain_json_text(text)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += compact(json(text));
    }
}

void append_file(std::string& out, bool& first, const std::string& path, const struct stat& st) {
    if (!first)
        out += ',';
    first = false;
    out += "{\"path\":";
    append_json_string(out, path);
    out += ",\"size\":";
    char num[24];
    auto end = std::to_chars(num, num + sizeof num, st.st_size < 0 ? 0 : st.st_size).ptr;
    out.append(num, end);
    out += ",\"mtime\":";
    end = std::to_chars(num, num + sizeof num, to_ms(st.st_mtim)).ptr;
    out.append(num, end);
    out += '}';
}

} // namespace

std::string walk_folder(const std::filesystem::path& root, const std::vector<std::string>& ignore,
                        const std::vector<std::string>& secret_dirs, size_t limit) {
    std::string out = "{\"files\":[";
    bool first = true;
    size_t count = 0, secrets = 0;
    bool more = false;
    std::vector<Pending> stack;

    // Lists one directory; false once the limit is reached.
    auto list = [&](const std::shared_ptr<UniqueFd>& dirfd, const std::string& prefix) {
        int dup_fd = ::dup(dirfd->get());
        DIR* dir = dup_fd < 0 ? nullptr : ::fdopendir(dup_fd);
        if (!dir) {
            if (dup_fd >= 0)
                ::close(dup_fd);
            return true;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
        while (struct dirent* e = ::readdir(dir)) {
            std::string_view raw = e->d_name;
            if (raw == "." || raw == "..")
                continue;
            std::string name = lossy_utf8(raw);
            if (listed(ignore, name) || e->d_type == DT_LNK)
                continue;
            bool is_dir = e->d_type == DT_DIR;
            struct stat st {};
            if (!is_dir) {
                if (::fstatat(dirfd->get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    S_ISLNK(st.st_mode))
                    continue;
                is_dir = S_ISDIR(st.st_mode);
            }
            std::string rel = prefix.empty() ? name : prefix + '/' + name;
            if (!is_dir) {
                append_file(out, first, rel, st);
                if (++count >= limit)
                    return false;
            } else if (listed(secret_dirs, name)) {
                ++secrets;
            } else {
                stack.push_back(Pending{dirfd, std::string(raw), std::move(rel)});
            }
        }
        return true;
    };

    auto rootfd =
        std::make_shared<UniqueFd>(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (*rootfd)
        more = !list(rootfd, "");
    while (!more && !stack.empty()) {
        Pending p = std::move(stack.back());
        stack.pop_back();
        int fd = ::openat(p.parent->get(), p.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        more = !list(std::make_shared<UniqueFd>(fd), p.prefix);
    }
    out += "],\"secrets\":";
    out += std::to_string(secrets);
    out += ",\"more\":";
    out += more ? "true" : "false";
    out += '}';
    return out;
}

} // namespace tovrin
