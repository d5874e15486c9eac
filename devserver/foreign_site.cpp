#include "foreign_site.hpp"

#include <regex>

namespace devserver {

namespace {

// httplib hands every accepted socket to its task queue, so counting enqueues counts
// connections, including ones that never carry a request (a pre-connect).
class CountingQueue : public httplib::TaskQueue {
public:
    explicit CountingQueue(std::atomic<long>& accepted) : pool_(8), accepted_(accepted) {}
    void enqueue(std::function<void()> fn) override {
        ++accepted_;
        pool_.enqueue(std::move(fn));
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::atomic<long>& accepted_;
};

bool is_name(const std::string& s) {
    static const std::regex name("[a-z0-9-]{1,40}");
    return std::regex_match(s, name);
}

// "asks" requests notifications and the location as a foreign frame, and tells its parent
// what it got.
constexpr const char* asks_script = R"(<script>
Promise.all([
  Notification.requestPermission(),
  new Promise(function (done) {
    navigator.geolocation.getCurrentPosition(function () { done("position"); },
                                             function (e) { done("error " + e.code); });
  }),
]).then(function (got) {
  parent.postMessage({foreign: "asks", notification: got[0], permission: Notification.permission,
                      geolocation: got[1]}, "*");
});
</script>)";

// Any other frame page tells its parent it loaded. In its top-left 300x200 pixels "top" holds a
// target=_top link to /nav/frame-top, and "top-script" an area whose click handler sets
// top.location to /nav/frame-script; ?next=NAME makes the frame navigate itself there.
std::string frame_page(const std::string& name, const std::string& next) {
    constexpr const char* area =
        " style=\"display:block;width:300px;height:200px;background:#9cf\"";
    std::string html = "<!doctype html><html><body style=\"margin:0\">";
    if (name == "top")
        html += std::string(R"(<a target="_top" href="/nav/frame-top")") + area + ">top</a>";
    if (name == "top-script")
        html += std::string("<div onclick=\"top.location.href = location.origin + "
                            "'/nav/frame-script'\"") +
                area + ">top</div>";
    if (name == "asks")
        return html + asks_script + "</body></html>";
    html += R"(<script>parent.postMessage({foreign: ")" + name + R"("}, "*");)";
    if (!next.empty())
        html += "setTimeout(function () { location.href = \"/frame/" + next + "\"; }, 100);";
    return html + "</script></body></html>";
}

} // namespace

ForeignSite::ForeignSite() {
    server_.new_task_queue = [this] { return new CountingQueue(connections_); };
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard g(lock_);
        requests_.push_back(req.method + " " + req.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Get(R"(/frame/([a-z0-9-]+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::string next = req.get_param_value("next");
        res.set_content(frame_page(req.matches[1], is_name(next) ? next : ""),
                        "text/html; charset=utf-8");
    });
    server_.Get("/cors", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content("cors-ok", "text/plain");
    });
}

ForeignSite::~ForeignSite() {
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

bool ForeignSite::start(int port) {
    if (!server_.bind_to_port("127.0.0.1", port))
        return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return true;
}

tovrin::json ForeignSite::counts() const {
    std::lock_guard g(lock_);
    return {{"connections", connections_.load()}, {"requests", requests_}};
}

} // namespace devserver
