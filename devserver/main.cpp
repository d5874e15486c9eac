// tovrin-devserver: the stand-in for the service origin on http://localhost:3100.
//   tovrin-devserver [--port N] [--static DIR] [--report FILE] [--foreign PORT]
//                    [--trickle SECONDS]
// Serves the demo page, the runner and tool downloads, and the release manifest.
// --static serves DIR under /e2e/ (with /e2e/redirect, the slow /e2e/slow and the
// download /e2e/attachment), --report stores POST /e2e/report bodies in FILE, and
// --foreign runs a stand-in foreign site on http://127.0.0.1:PORT whose counts
// GET /e2e/foreign answers. --trickle spreads each
// runner download over SECONDS, and breaks the first one off halfway, so that progress
// and a failing download can be watched.
#include "agent/download.hpp"
#include "bundles.hpp"
#include "core/config.hpp"
#include "core/json.hpp"
#include "foreign_site.hpp"
#include "platform/dirs.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <mutex>
#include <thread>

namespace devserver {
// Defined in another source file; it is read here for the "/" route in main.
extern const std::string_view demo_page;
}

namespace {

// Defaults apply to any flag left out. An empty static_dir or report, a foreign_port of 0 and a
// trickle_seconds of 0 each leave that feature off, as main and serve_downloads test for exactly
// these values.
struct Options {
    int port = 3100;
    std::string static_dir;
    std::string report;
    int foreign_port = 0;
    int trickle_seconds = 0;
};

Options parse_args(int argc, char** argv) {
    Options o;
    // Arguments are read in pairs, so a last flag without a value is dropped: with "--port 8080
    // --static", i = 1 takes the port and i = 3 fails the test because 4 is not below argc = 4. An
    // unknown flag is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--port")
            o.port = std::stoi(argv[i + 1]);
        else if (flag == "--static")
            o.static_dir = argv[i + 1];
        else if (flag == "--report")
            o.report = argv[i + 1];
        else if (flag == "--foreign")
            o.foreign_port = std::stoi(argv[i + 1]);
        else if (flag == "--trickle")
            o.trickle_seconds = std::stoi(argv[i + 1]);
    }
    return o;
}

// The signal handler in main is a lambda without captures, as std::signal needs a plain function,
// so it reaches the server through this pointer.
httplib::Server* running = nullptr;

// Sends `body` in 40 slices over `seconds`; when `break_off`, stops halfway and drops the
// connection, so the client sees fewer bytes than announced.
void trickle(httplib::Response& res, const std::string& body, int seconds, bool break_off) {
    constexpr size_t slices = 40;
    // A remainder goes out as one more, shorter slice: 4010 bytes give slices of 100, so 40 full
    // ones and a last one of 10. The minimum of 1 keeps a body under 40 bytes moving, since a
    // slice of 0 would send nothing.
    const size_t slice = std::max<size_t>(1, body.size() / slices);
    // For 4 seconds the pause is 4 * 1000 / 40 = 100 ms before each slice.
    const auto pause = std::chrono::milliseconds(static_cast<size_t>(seconds) * 1000 / slices);
    // The provider runs after this function has returned and holds `body` by reference, so the
    // caller's string must live until the response is finished. Downloads::runner_gz does.
    res.set_content_provider(
        body.size(), "application/gzip",
        [&body, slice, pause, break_off](size_t offset, size_t, httplib::DataSink& sink) {
            // Returning false aborts the response. With 4000 bytes and slices of 100, the client
            // has received 2000 when offset reaches the half and the connection ends.
            if (break_off && offset >= body.size() / 2)
                return false;
            std::this_thread::sleep_for(pause);
            sink.write(body.data() + offset, std::min(slice, body.size() - offset));
            return true;
        });
}

// What the runner and tool download routes serve; outlives the server.
struct Downloads {
    std::string version;
    std::string runner_gz;
    // Digest of the unpacked runner, not of runner_gz, because acquire_runner hashes what it gets
    // after gunzip.
    std::string runner_digest;
    std::vector<devserver::Bundle> bundles;
    int trickle_seconds = 0;
    std::atomic<int> runner_fetches{0};
};

void serve_downloads(httplib::Server& server, Downloads& d) {
    server.Get("/cli/latest", [&d](const httplib::Request&, httplib::Response& res) {
        res.set_content(d.version + "\n", "text/plain");
    });
    // The version becomes part of the path when the route is registered, and matches the one
    // /cli/latest answers, from which the client builds its next two URLs.
    server.Get("/cli/" + d.version + "/manifest.json", [&d](const httplib::Request&,
                                                            httplib::Response& res) {
        tovrin::json m = {
            {"platforms",
             {{"linux-x64", {{"file", "tovrin-runner.gz"}, {"sha256", d.runner_digest}}}}}};
        res.set_content(m.dump(), "application/json");
    });
    server.Get("/cli/" + d.version + "/tovrin-runner.gz", [&d](const httplib::Request&,
                                                               httplib::Response& res) {
        // The fetch counter moves only while trickling. The first request reads 0 and is broken
        // off, a retry reads 1 and gets the whole file; fetch_add keeps that true when requests
        // arrive at once on several threads.
        if (d.trickle_seconds > 0)
            return trickle(res, d.runner_gz, d.trickle_seconds, d.runner_fetches.fetch_add(1) == 0);
        res.set_content(d.runner_gz, "application/gzip");
    });
    server.Get("/dl/tools/manifest.json", [&d](const httplib::Request&, httplib::Response& res) {
        tovrin::json m = tovrin::json::object();
        // Tool digests cover the packed bytes, unlike the runner's, because acquire_tool hashes
        // the bundle before unpacking it.
        for (const auto& b : d.bundles)
            m[b.tool + "-linux-x64"] = {{"file", b.file},
                                        {"sha256", tovrin::agent::sha256_hex(b.bytes)}};
        res.set_content(m.dump(), "application/json");
    });
    // Each handler refers to an element of d.bundles, so adding to or removing from the vector
    // later would leave it dangling.
    for (const auto& b : d.bundles)
        server.Get("/dl/tools/" + b.file, [&b](const httplib::Request&, httplib::Response& res) {
            res.set_content(b.bytes, "application/gzip");
        });
    server.Get("/dl/latest.json",
               [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}

void serve_e2e_pages(httplib::Server& server, const std::string& static_dir) {
    server.set_mount_point("/e2e", static_dir);
    server.Get("/e2e/redirect", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.get_param_value("to"));
    });
    // A request still under way when the page navigates: ?ms= how long it takes.
    server.Get("/e2e/slow", [](const httplib::Request& req, httplib::Response& res) {
        const std::string ms = req.get_param_value("ms");
        // Without ?ms= the answer takes 1500 ms. The sleep holds the server thread that handles
        // this request.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms.empty() ? 1500 : std::stoi(ms)));
        res.set_content("slow-done", "text/plain");
    });
    // A file the browser saves rather than shows: ?name= its name; with ?broken=1 the
    // connection drops halfway.
    static const std::string attachment = [] {
        std::string body;
        for (int i = 0; i < 4096; ++i)
            body += "tovrin page download\n";
        return body;
    }();
    server.Get("/e2e/attachment", [](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("name");
        res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        if (!req.has_param("broken"))
            return res.set_content(attachment, "application/octet-stream");
        // The full size is announced but half is sent: the first call writes 43008 bytes, the
        // second sees offset 43008 and returns false, which drops the connection.
        res.set_content_provider(attachment.size(), "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= attachment.size() / 2)
                                         return false;
                                     sink.write(attachment.data(), attachment.size() / 2);
                                     return true;
                                 });
    });
}

// Both handlers keep `path` and `lock` by reference, so these must live as long as the server
// handles requests. The shared lock keeps a GET from reading a report while a POST is still
// appending to it.
void serve_report(httplib::Server& server, const std::string& path, std::mutex& lock) {
    server.Get("/e2e/report", [&path, &lock](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(lock);
        auto text = tovrin::platform::read_file(path);
        // A file that cannot be read, as before the first report arrives, gives an empty body
        // rather than an error.
        res.set_content(text ? *text : "", "text/plain");
    });
    server.Post("/e2e/report", [&path, &lock](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(lock);
        // The temporary stream closes at the end of this statement, so the line has left its
        // buffer before the lock is released and "ok" is sent. Reports accumulate over runs, as
        // the file is opened for appending.
        std::ofstream(path, std::ios::app) << req.body << "\n";
        res.set_content("ok", "text/plain");
    });
}

} // namespace

int main(int argc, char** argv) {
    const Options opts = parse_args(argc, argv);
    auto self = tovrin::platform::canonical("/proc/self/exe");
    // Looked up beside the executable itself, so the working directory does not matter.
    auto runner = tovrin::platform::read_file(self->parent_path() / "tovrin-runner");
    if (!runner) {
        std::cerr << "devserver: cannot read tovrin-runner beside me: " << runner.error() << "\n";
        return 1;
    }
    Downloads downloads{std::string(tovrin::config::version), devserver::gzip(*runner),
                        tovrin::agent::sha256_hex(*runner), devserver::make_tool_bundles(),
                        opts.trickle_seconds};

    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(devserver::demo_page), "text/html; charset=utf-8");
    });
    serve_downloads(server, downloads);
    if (!opts.static_dir.empty())
        serve_e2e_pages(server, opts.static_dir);
    // Declared in main because the report handlers refer to it until listen_after_bind returns.
    std::mutex report_lock;
    if (!opts.report.empty())
        serve_report(server, opts.report, report_lock);

    // Constructed even when unused; it opens no port until start is called, and its destructor
    // stops and joins its thread on each way out of main.
    devserver::ForeignSite foreign;
    if (opts.foreign_port) {
        if (!foreign.start(opts.foreign_port)) {
            std::cerr << "devserver: port " << opts.foreign_port << " is taken\n";
            return 1;
        }
        server.Get("/e2e/foreign", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(foreign.counts().dump(), "application/json");
        });
    }

    // Set before the handlers are installed, since a signal may arrive right after that and would
    // otherwise go through a null pointer.
    running = &server;
    for (int sig : {SIGTERM, SIGINT})
        if (std::signal(sig, [](int) { running->stop(); }) == SIG_ERR)
            return 1;
    // Binding apart from listening lets a taken port be reported, and means the line printed below
    // appears only once the port is held. A script can wait for that line.
    if (!server.bind_to_port("127.0.0.1", opts.port)) {
        std::cerr << "devserver: port " << opts.port << " is taken\n";
        return 1;
    }
    std::cout << "devserver: http://localhost:" << opts.port << "/" << std::endl;
    // Blocks until a signal calls stop(), after which main returns 0.
    server.listen_after_bind();
    return 0;
}
