#pragma once
#include "core/json.hpp"

#include <atomic>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devserver {

// A stand-in for a foreign site: a few pages for frames, and a count of every connection
// it accepts and every request it receives, so a test can show that a refused navigation
// reached nothing.
class ForeignSite {
public:
    ForeignSite();
    ~ForeignSite();
    ForeignSite(const ForeignSite&) = delete;
    ForeignSite& operator=(const ForeignSite&) = delete;

    // Serves on 127.0.0.1:port from a thread of its own; false when the port is taken.
    bool start(int port);
    // {"connections": N, "requests": ["GET /path", ...]} in arrival order.
    tovrin::json counts() const;

private:
    httplib::Server server_;
    std::thread thread_;
    std::atomic<long> connections_{0};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
};

} // namespace devserver
