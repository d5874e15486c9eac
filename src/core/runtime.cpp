/*
 * Sizes two thread pools and ties the start strand to the blocking one, so serialised starts share
 * its 16 threads.
 */
#include "core/runtime.hpp"

#include <algorithm>
#include <thread>

namespace tovrin {

namespace {
size_t worker_count() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
}
} // namespace

Runtime::Runtime()
    : workers_(worker_count()), blocking_(16), start_strand_(asio::make_strand(blocking_)) {}

Runtime::~Runtime() {
    shutdown();
}

// Stopping both pools before joining either keeps queued handlers from starting; join then waits
// for the running ones.
void Runtime::shutdown() {
    workers_.stop();
    blocking_.stop();
    workers_.join();
    blocking_.join();
}

} // namespace tovrin
