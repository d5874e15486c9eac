/*
 * Carries an update from check to restart. spawn_update_check, after a delay, and
 * UpdateOnDemand::check_now, at once, both lead to check_for_update, which fetches the manifest,
 * has parse_release judge it and asks the user. A yes spawns install_offered, and success ends in
 * setup.restart. The setup travels by value through these steps, but the Runtime and the message
 * boxes are only referred to and must outlive them.
 */
#include "update/update_check.hpp"

#include "core/config.hpp"
#include "core/log.hpp"
#include "platform/dirs.hpp"
#include "platform/fetch.hpp"
#include "update/minisign.hpp"
#include "update/package_install.hpp"
#include "update/release.hpp"

#include <asio/steady_timer.hpp>
#include <unistd.h>

namespace tovrin::update {

namespace fs = std::filesystem;

std::string prompt_text(const std::string& version) {
    return "Вышла новая версия приложения Tovrin — " + version +
           ".\nОбновить сейчас? Приложение перезапустится, займёт меньше минуты.";
}

// Adds the full stop after `error` itself, so the reason should come without one.
std::string failure_text(const std::string& error) {
    return "Не получилось обновить: " + error + ".\nСкачайте новую версию на " +
           std::string(config::service_host()) + "/download";
}

std::string latest_text(const std::string& version) {
    return "У вас последняя версия Tovrin (" + version + ").";
}

std::string check_failed_text(const std::string& error) {
    return "Не получилось проверить обновления: " + error + ".";
}

UpdateSetup default_update_setup(platform::MessageBoxes& boxes) {
    UpdateSetup s;
    s.endpoint = config::updater_endpoint();
    s.pubkey = std::string(config::updater_pubkey());
    s.current_version = std::string(config::version);
    // Resolved now and kept for the restart: once the file is replaced, /proc/self/exe refers to
    // the old, deleted one. A failure leaves the path empty.
    auto exe = platform::canonical("/proc/self/exe");
    s.executable = exe ? *exe : fs::path();
    s.boxes = &boxes;
    s.restart = [exe = s.executable] { restart_application(exe); };
    return s;
}

Result<void> install_release(const std::string& url, const std::string& signature,
                             const std::string& pubkey, const fs::path& executable) {
    auto fetched = TRY(platform::fetch_from(url, "Загрузка обновления Tovrin"));
    log::info("release downloaded from " + fetched.url + ": " +
              std::to_string(fetched.body.size()) + " bytes");
    const std::string& bytes = fetched.body;
    // Comes before any write, so a download that fails the check leaves the executable untouched.
    TRY(minisign_verify(pubkey, signature, bytes));
    // Builds a hidden name beside the executable: /opt/tovrin gives /opt/.tovrin.update. The same
    // directory means the same filesystem, which a rename needs.
    fs::path tmp = executable.parent_path() / ".";
    tmp += executable.filename();
    tmp += ".update";
    return platform::write_file_atomic(executable, tmp, bytes, 0755);
}

// The target chosen by parse_release decides the installer. The top-level form has an empty target
// and so replaces the executable.
Result<void> install_offered(const Release& release, const UpdateSetup& setup) {
    if (release.target == package_target)
        return install_package(release.url, release.signature, setup.pubkey);
    return install_release(release.url, release.signature, setup.pubkey, setup.executable);
}

// The new image keeps the process id and gets the path as its only argument. execv returns only on
// failure, and then so does this function.
void restart_application(const fs::path& executable) {
    std::string path = executable.string();
    char* argv[] = {path.data(), nullptr};
    ::execv(path.c_str(), argv);
}

void check_for_update(Runtime& runtime, const UpdateSetup& setup, Asked asked,
                      std::shared_ptr<void> running) {
    const bool by_user = asked == Asked::by_user;
    auto body = platform::fetch_from(setup.endpoint);
    if (!body) {
        log::info("update check at " + setup.endpoint + " failed: " + body.error());
        if (by_user)
            setup.boxes->warn(title, check_failed_text(body.error()));
        return;
    }
    log::info("release manifest read from " + body->url);
    auto release =
        parse_release(body->body, setup.current_version, release_targets(setup.packaged));
    if (!release) {
        log::info("update check: " + release.error());
        if (by_user)
            setup.boxes->warn(title, check_failed_text(release.error()));
        return;
    }
    // The Result holds an optional: the test above caught errors, this one catches "nothing
    // newer".
    if (!*release) {
        log::info("update check: " + setup.current_version + " is current");
        if (by_user)
            setup.boxes->inform(title, latest_text(setup.current_version));
        return;
    }
    Release r = std::move(**release);
    log::info("update check: " + r.version + " offered");
    // `running` moves into the answer's lambda and is copied into the install task, so the
    // exchange counts as under way until both are destroyed. A decline starts no task.
    setup.boxes->ask(title, prompt_text(r.version), accept_button, decline_button,
                     [&runtime, setup, r, running = std::move(running)](bool yes) {
                         if (!yes)
                             return log::info("update to " + r.version + " declined");
                         runtime.spawn([setup, r, running] {
                             auto installed = install_offered(r, setup);
                             if (installed) {
                                 log::info("update to " + r.version + " installed, restarting");
                                 return setup.restart();
                             }
                             log::warning("update to " + r.version +
                                          " failed: " + installed.error());
                             setup.boxes->warn(title, failure_text(installed.error()));
                         });
                     });
}

// The exchange tests and sets in one step: of two simultaneous calls one sees false and goes on,
// the other sees true and returns.
bool UpdateOnDemand::check_now() {
    if (busy_->exchange(true))
        return false;
    // The flag clears when the last piece of the exchange lets go of this token.
    std::shared_ptr<void> running(nullptr, [busy = busy_](void*) { busy->store(false); });
    // `mutable` lets the token be moved on, so the task keeps no copy. The setup is copied, and
    // the token's deleter shares the flag, so neither depends on this object staying alive.
    runtime_.spawn([&runtime = runtime_, setup = setup_, running = std::move(running)]() mutable {
        check_for_update(runtime, setup, Asked::by_user, std::move(running));
    });
    return true;
}

void spawn_update_check(Runtime& runtime, UpdateSetup setup) {
    if (!config::self_update)
        return log::info("update check off in this build");
    auto timer = std::make_shared<asio::steady_timer>(runtime.executor(), setup.delay);
    // The handler holds the timer because destroying it would cancel the wait. A cancelled wait
    // arrives with `ec` set and checks nothing.
    timer->async_wait([timer, &runtime, setup = std::move(setup)](const std::error_code& ec) {
        if (!ec)
            check_for_update(runtime, setup);
    });
}

} // namespace tovrin::update
