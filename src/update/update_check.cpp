#include "update/update_check.hpp"

#include "agent/download.hpp"
#include "core/config.hpp"
#include "platform/dirs.hpp"
#include "update/minisign.hpp"
#include "update/release.hpp"

#include <asio/steady_timer.hpp>
#include <unistd.h>

namespace tovrin::update {

namespace fs = std::filesystem;

std::string prompt_text(const std::string& version) {
    return "Вышла новая версия приложения Tovrin — " + version +
           ".\nОбновить сейчас? Приложение перезапустится, займёт меньше минуты.";
}

std::string failure_text(const std::string& error) {
    return "Не получилось обновить: " + error + ".\nСкачайте новую версию на " +
           std::string(config::service_host()) + "/download";
}

UpdateSetup default_update_setup(MessageBoxes& boxes) {
    UpdateSetup s;
    s.endpoint = config::updater_endpoint();
    s.pubkey = std::string(config::updater_pubkey());
    s.current_version = std::string(config::version);
    auto exe = platform::canonical("/proc/self/exe");
    s.executable = exe ? *exe : fs::path();
    s.boxes = &boxes;
    s.restart = [exe = s.executable] { restart_application(exe); };
    return s;
}

Result<void> install_release(const std::string& url, const std::string& signature,
                             const std::string& pubkey, const fs::path& executable) {
    auto bytes = fetch_bytes(url);
    if (!bytes)
        return fail(bytes.error());
    if (auto ok = minisign_verify(pubkey, signature, *bytes); !ok)
        return fail(ok.error());
    fs::path tmp = executable.parent_path() / ("." + executable.filename().string() + ".update");
    return platform::write_file_atomic(executable, tmp, *bytes, 0755);
}

void restart_application(const fs::path& executable) {
    std::string path = executable.string();
    char* argv[] = {path.data(), nullptr};
    ::execv(path.c_str(), argv);
}

void check_for_update(Runtime& runtime, const UpdateSetup& setup) {
    auto body = fetch_bytes(setup.endpoint);
    if (!body)
        return;
    auto release = parse_release(*body, setup.current_version);
    if (!release || !*release)
        return;
    Release r = std::move(**release);
    setup.boxes->ask(title, prompt_text(r.version), accept_button, decline_button,
                     [&runtime, setup, r](bool yes) {
                         if (!yes)
                             return;
                         runtime.spawn([setup, r] {
                             auto installed = install_release(r.url, r.signature, setup.pubkey,
                                                              setup.executable);
                             if (installed)
                                 setup.restart();
                             else
                                 setup.boxes->warn(title, failure_text(installed.error()));
                         });
                     });
}

void spawn_update_check(Runtime& runtime, UpdateSetup setup) {
    auto timer = std::make_shared<asio::steady_timer>(runtime.executor(), setup.delay);
    timer->async_wait([timer, &runtime, setup = std::move(setup)](const std::error_code& ec) {
        if (!ec)
            check_for_update(runtime, setup);
    });
}

} // namespace tovrin::update
