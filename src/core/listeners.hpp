#pragma once
// Callbacks told of a change, each kept under an id until it is dropped. Any thread may
// add, drop or notify; a listener may drop itself or another while it runs, and one that
// is dropped is never called after `drop` returns.
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tovrin {

template <class... Args> class Listeners {
public:
    using Id = unsigned;

    Id add(std::function<void(Args...)> listener) {
        std::lock_guard g(lock_);
        listeners_[++last_] = std::move(listener);
        return last_;
    }

    void drop(Id id) {
        std::lock_guard g(lock_);
        listeners_.erase(id);
    }

    // Those added while it runs hear of the next change.
    void notify(const Args&... args) {
        std::lock_guard g(lock_);
        std::vector<Id> ids;
        ids.reserve(listeners_.size());
        for (const auto& entry : listeners_)
            ids.push_back(entry.first);
        for (const Id id : ids) {
            auto it = listeners_.find(id);
            if (it == listeners_.end())
                continue;
            // A copy: the listener may drop its own entry while it runs.
            auto listener = it->second;
            listener(args...);
        }
    }

private:
    // Recursive: a listener runs under the lock and may add or drop.
    std::recursive_mutex lock_;
    std::map<Id, std::function<void(Args...)>> listeners_;
    Id last_ = 0;
};

} // namespace tovrin
