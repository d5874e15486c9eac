#pragma once
// A loopback HTTP server on its own thread that records the paths it was asked for.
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

// A tar.gz made in memory: regular files, directories, links, raw names.
struct TarEntry {
    enum Kind { File, Dir, Symlink, Hardlink };
    TarEntry(std::string p, std::string c = "", Kind k = File, std::string t = "")
        : path(std::move(p)), content(std::move(c)), kind(k), target(std::move(t)) {}
    std::string path;
    std::string content;
    Kind kind;
    std::string target;
};
std::string make_tar_gz(const std::vector<TarEntry>& entries);
std::string gzip(const std::string& bytes);

} // namespace tovrin::test
