// Directories are listed by whichever thread gets to them first, most recently found
// first so that listing runs just ahead of the answer; the answer takes them in the
// order of a depth-first walk that enters the last found subdirectory first.
#include "folder/walk.hpp"

#include "core/clock.hpp"
#include "core/env.hpp"
#include "folder/dir_entries.hpp"
#include "folder/walk_answer.hpp"
#include "platform/unique_fd.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace tovrin::folder {

namespace {

enum class State { pending, listing, done };

struct Node {
    std::shared_ptr<platform::UniqueFd>
        parent;         // open until this directory is opened; none for the root
    std::string name;   // as the system spells it
    std::string prefix; // the path below the root, UTF-8
    ListedDir listed;
    std::vector<std::unique_ptr<Node>> subdirs; // listing order
    State state = State::pending;               // guarded by Walk::mutex_
};

bool listed_in(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string child_path(std::string_view prefix, std::string_view name) {
    std::string path(prefix);
    if (!path.empty())
        path += '/';
    path += name;
    return path;
}

class Walk : public std::enable_shared_from_this<Walk> {
public:
    Walk(const std::filesystem::path& root, std::vector<std::string> ignore,
         std::vector<std::string> secret_dirs, size_t limit)
        : ignore_(std::move(ignore)), secret_dirs_(std::move(secret_dirs)), limit_(limit),
          root_(std::make_unique<Node>(Node{nullptr, root.string(), "", {}, {}, State::pending})) {
        pending_.push_back(root_.get());
    }

    // Dismantled level by level: a deep tree must not recurse through destructors.
    ~Walk() {
        std::vector<std::unique_ptr<Node>> doomed;
        doomed.push_back(std::move(root_));
        while (!doomed.empty()) {
            auto node = std::move(doomed.back());
            doomed.pop_back();
            for (auto& sub : node->subdirs)
                doomed.push_back(std::move(sub));
        }
    }

    void start_helpers(const WalkHelpers& helpers) {
        for (size_t i = 0; i < helpers.count; ++i)
            asio::post(helpers.executor, [self = shared_from_this()] { self->help(); });
    }

    std::string answer(const std::optional<WalkParts>& parts) {
        WalkAnswer answer(limit_);
        std::vector<Node*> order{root_.get()};
        while (!order.empty()) {
            Node* node = order.back();
            order.pop_back();
            await(*node);
            if (!answer.take(std::move(node->listed)))
                break;
            if (parts)
                if (auto part = answer.take_part(parts->min_bytes))
                    parts->send(std::move(*part));
            for (auto& sub : node->subdirs)
                order.push_back(sub.get());
        }
        stop();
        return std::move(answer).finish();
    }

private:
    // Lists pending directories until none is left or the answer is complete.
    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopped_ || !pending_.empty() || listing_ == 0; });
            if (stopped_)
                return;
            Node* node = take_pending();
            if (!node) {
                if (listing_ == 0)
                    return;
                continue;
            }
            list_unlocked(lock, *node);
        }
    }

    // The answer's next directory: listed here unless another thread has it.
    void await(Node& node) {
        std::unique_lock lock(mutex_);
        if (node.state == State::pending) {
            node.state = State::listing;
            ++listing_;
            list_unlocked(lock, node);
            return;
        }
        changed_.wait(lock, [&] { return node.state == State::done; });
    }

    // Entries the answer took first stay in pending_ and are skipped here.
    Node* take_pending() {
        while (!pending_.empty()) {
            Node* node = pending_.back();
            pending_.pop_back();
            if (node->state == State::pending) {
                node->state = State::listing;
                ++listing_;
                return node;
            }
        }
        return nullptr;
    }

    void list_unlocked(std::unique_lock<std::mutex>& lock, Node& node) {
        lock.unlock();
        list(node);
        lock.lock();
        for (auto& sub : node.subdirs)
            pending_.push_back(sub.get());
        node.state = State::done;
        --listing_;
        changed_.notify_all();
    }

    void stop() {
        stopping_.store(true, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            pending_.clear();
        }
        changed_.notify_all();
    }

    void list(Node& node) {
        const int at = node.parent ? node.parent->get() : AT_FDCWD;
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (node.parent ? O_NOFOLLOW : 0);
        auto dir = std::make_shared<platform::UniqueFd>(::openat(at, node.name.c_str(), flags));
        node.parent.reset();
        if (!*dir)
            return;
        DirEntries entries(dir->get());
        while (auto entry = entries.next()) {
            if (stopping_.load(std::memory_order_relaxed))
                return;
            if (!add_entry(node, dir, *entry))
                return;
        }
    }

    // False once this directory alone holds enough files to end the walk.
    bool add_entry(Node& node, const std::shared_ptr<platform::UniqueFd>& dir,
                   const DirEntry& entry) {
        std::string fixed;
        std::string_view name = entry.name;
        if (!valid_utf8(name))
            name = fixed = lossy_utf8(name);
        if (listed_in(ignore_, name) || entry.type == DT_LNK)
            return true;
        bool is_dir = entry.type == DT_DIR;
        struct statx st {};
        if (!is_dir) {
            // Only files need the query: size and time are not in the listing.
            if (::statx(dir->get(), entry.name.data(), AT_SYMLINK_NOFOLLOW,
                        STATX_TYPE | STATX_SIZE | STATX_MTIME, &st) != 0 ||
                S_ISLNK(st.stx_mode))
                return true;
            is_dir = S_ISDIR(st.stx_mode);
        }
        if (!is_dir) {
            const timespec mtime{st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
            node.listed.add_file(node.prefix, name, st.stx_size, to_ms(mtime));
            return node.listed.file_count() < limit_;
        }
        if (listed_in(secret_dirs_, name)) {
            node.listed.add_secret();
            return true;
        }
        node.subdirs.push_back(std::make_unique<Node>(Node{
            dir, std::string(entry.name), child_path(node.prefix, name), {}, {}, State::pending}));
        return true;
    }

    const std::vector<std::string> ignore_;
    const std::vector<std::string> secret_dirs_;
    const size_t limit_;
    std::unique_ptr<Node> root_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Node*> pending_; // most recently found last
    size_t listing_ = 0;
    bool stopped_ = false;
};

} // namespace

std::string walk_folder(const std::filesystem::path& root, const std::vector<std::string>& ignore,
                        const std::vector<std::string>& secret_dirs, size_t limit,
                        std::optional<WalkHelpers> helpers, const std::optional<WalkParts>& parts) {
    auto walk = std::make_shared<Walk>(root, ignore, secret_dirs, limit);
    if (helpers)
        walk->start_helpers(*helpers);
    return walk->answer(parts);
}

} // namespace tovrin::folder
