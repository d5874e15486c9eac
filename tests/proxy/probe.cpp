// Runs one of the app's own requests as the app does, for run.sh to check in the proxies'
// logs: the update check as "Проверить обновления" does it, a runner or tool acquisition,
// the package download, or a bare fetch. Prints one line: what the user would learn.
#include "agent/acquire_runner.hpp"
#include "agent/acquire_tool.hpp"
#include "core/config.hpp"
#include "core/runtime.hpp"
#include "platform/fetch.hpp"
#include "platform/message_boxes.hpp"
#include "platform/proxy_resolver.hpp"
#include "update/package_install.hpp"
#include "update/update_check.hpp"

#include <future>
#include <iostream>
#include <string_view>

using namespace tovrin;

namespace {

class PrintedBoxes : public platform::MessageBoxes {
public:
    std::promise<std::string> said;
    void ask(const std::string&, const std::string& text, const std::string&, const std::string&,
             std::function<void(bool)> answer) override {
        said.set_value("asked: " + text);
        answer(false);
    }
    void warn(const std::string&, const std::string& text) override {
        said.set_value("warned: " + text);
    }
    void inform(const std::string&, const std::string& text) override {
        said.set_value("informed: " + text);
    }
};

std::string update_check(const std::string& version) {
    Runtime runtime;
    PrintedBoxes boxes;
    auto said = boxes.said.get_future();
    auto setup = update::default_update_setup(boxes);
    setup.current_version = version;
    update::check_for_update(runtime, setup, update::Asked::by_user);
    return said.get();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: proxy_probe update VERSION | runner | tool NAME | package URL | "
                     "fetch URL\n";
        return 2;
    }
    platform::start_proxy_resolver();
    const std::string_view what = argv[1];
    const std::string arg = argc > 2 ? argv[2] : "";
    std::string line;
    if (what == "update") {
        line = update_check(arg);
    } else if (what == "runner") {
        auto exe = agent::acquire_runner();
        line = exe ? "runner: " + exe->string() : "failed: " + exe.error();
    } else if (what == "tool") {
        auto folder = agent::acquire_tool(arg);
        line = folder ? "tool: " + folder->string() : "failed";
    } else if (what == "package") {
        // The signature is no signature: the download is what is looked at.
        auto installed =
            update::install_package(arg, "none", std::string(config::updater_pubkey()));
        line = installed ? "installed" : "failed: " + installed.error();
    } else if (what == "fetch") {
        auto fetched = platform::fetch_from(arg);
        line = fetched ? "fetched " + std::to_string(fetched->body.size()) + " bytes from " +
                             fetched->url
                       : "failed: " + fetched.error();
    } else {
        return 2;
    }
    std::cout << line << '\n';
    return 0;
}
