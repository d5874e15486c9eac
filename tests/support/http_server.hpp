#pragma once
// A loopback HTTP server on its own thread that records the paths it was asked for.
#include "archive_writer.hpp"

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovrin::test {

class HttpServer {
public:
    explicit HttpServer(int port = 0);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    httplib::Server& server() { return server_; }
    // Serves fixed bytes at a path.
    void serve(const std::string& path, std::string body, int status = 200);
    void start();
    int port() const { return port_; }
    std::string base() const { return "http://localhost:" + std::to_string(port_); }
    std::vector<std::string> requests();

private:
    httplib::Server server_;
    std::thread thread_;
    int port_;
    std::mutex lock_;
    std::vector<std::string> requests_;
};

using TarEntry = devserver::ArchiveEntry;
using devserver::gzip;
inline std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    return devserver::tar_gz(entries);
}

} // namespace tovrin::test
