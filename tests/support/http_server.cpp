#include "http_server.hpp"

#include <chrono>
#include <stdexcept>

namespace tovrin::test {

HttpServer::HttpServer(int port) : port_(port) {
    // Bound at once, so base() is known before routes are added; served from start().
    if (port_ == 0)
        port_ = server_.bind_to_any_port("127.0.0.1");
    else if (!server_.bind_to_port("127.0.0.1", port_))
        throw std::runtime_error("cannot bind port " + std::to_string(port_));
    // Recorded before the answer goes out, so a client never sees it first.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard g(lock_);
        requests_.push_back(req.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

HttpServer::~HttpServer() {
    // Only a listening server closes its socket on stop().
    if (!thread_.joinable())
        start();
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

void HttpServer::serve(const std::string& path, std::string body, int status) {
    server_.Get(path,
                [body = std::move(body), status](const httplib::Request&, httplib::Response& res) {
                    res.status = status;
                    res.set_content(body, "application/octet-stream");
                });
}

void HttpServer::start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<std::string> HttpServer::requests() {
    std::lock_guard g(lock_);
    return requests_;
}

} // namespace tovrin::test
