#pragma once
// The asynchronous runtime: workers for async command bodies, a blocking pool
// for disk work and dialogs, and a strand that serialises runner starts.
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <utility>

namespace tovrin {

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    template <class F> void spawn(F&& f) { asio::post(workers_, std::forward<F>(f)); }
    template <class F> void blocking(F&& f) { asio::post(blocking_, std::forward<F>(f)); }
    // Runs f on the blocking pool, one start at a time.
    template <class F> void start_serialised(F&& f) {
        asio::post(start_strand_, std::forward<F>(f));
    }

    asio::thread_pool::executor_type executor() { return workers_.get_executor(); }
    asio::thread_pool::executor_type blocking_executor() { return blocking_.get_executor(); }

    void shutdown();

private:
    asio::thread_pool workers_;
    asio::thread_pool blocking_;
    asio::strand<asio::thread_pool::executor_type> start_strand_;
};

} // namespace tovrin
