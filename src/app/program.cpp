/*
 * Builds the running application: key, web context, window, bars, command channel and background
 * work. Program::start does the steps that can fail and returns their error before any window
 * exists; the constructor then wires the parts together and loads the page last. One key goes to
 * the folder registry, the command context and the page's bridge script. Jobs on runtime_ use
 * objects the Program owns, which sets the order of the destructor.
 */
#include "app/program.hpp"

#include "agent/runner_confinement.hpp"
#include "app/command_rows.hpp"
#include "browser/spelling.hpp"
#include "core/config.hpp"
#include "core/token.hpp"
#include "navigation/policy.hpp"
#include "page/local_content.hpp"
#include "page/navigation_guard.hpp"
#include "page/page_channel.hpp"
#include "page/page_extension.hpp"
#include "page/resources.hpp"
#include "page/sandbox.hpp"
#include "page/web_data.hpp"
#include "platform/proxy_resolver.hpp"
#include "update/update_check.hpp"
#include "window/header_bar.hpp"

namespace tovrin::app {

namespace {

// The page gets the same key that ctx_ holds.
std::string fill_bridge(const std::string& key) {
    return page::fill_template(
        page::bridge_template,
        {{"__VER__", config::version}, {"__KEY__", key}, {"__AGENT__", "true"}});
}

// Called while window_ is being initialised, so the context is fully set up before
// create_main_window receives it. It needs permissions_ built by then.
WebKitWebContext* web_context(const std::string& extension, const permission::Store& answers) {
    WebKitWebContext* web = page::app_web_context();
    browser::share_notification_answers(web, answers);
    page::sandbox_web_processes(web);
    page::use_page_extension(web, extension);
    page::register_local_content(web);
    page::register_refusal_scheme(web);
    browser::check_spelling_on_first_use(web);
    return web;
}

} // namespace

Result<std::unique_ptr<Program>> Program::start(GtkApplication* app,
                                                std::function<void()> before_restart) {
    platform::start_proxy_resolver();
    auto key = new_token();
    if (!key)
        return fail(key.error());
    std::string url = navigation::choose_page_url();
    // Only checks that the address parses; the text itself is passed on.
    if (!navigation::parse_url(url))
        return fail("invalid page URL " + url);
    auto extension = page::install_page_extension();
    if (!extension)
        return fail(extension.error());
    return std::make_unique<Program>(app, std::move(*key), url, *extension,
                                     std::move(before_restart));
}

// Members are initialised in the order the class declares them, not the order written here. agent_
// and awake_ must precede ctx_, which dereferences them, and window_ must precede the objects that
// take its view.
Program::Program(GtkApplication* app, std::string key, const std::string& url,
                 const std::string& extension, std::function<void()> before_restart)
    : folders_(std::move(key), folder::load_folders(folder::folders_file_path()),
               folder::folders_file_path()),
      agent_(std::make_unique<agent::AgentState>()),
      awake_(std::make_unique<awake::KeepAwake>()), ctx_{folders_,      *agent_, *awake_,
                                                         runtime_,      dialog_, command_rows(),
                                                         folders_.key()},
      permissions_(permission::permissions_file_path()),
      window_(window::create_main_window(app, web_context(extension, permissions_),
                                         fill_bridge(folders_.key()))),
      recovery_(std::make_unique<browser::PageRecovery>(window_.view, url)),
      notice_(std::make_unique<browser::OfflineNotice>(window_.view, url)),
      asking_(std::make_unique<browser::PagePermissions>(window_.view, permissions_)),
      notifications_(std::make_unique<browser::DesktopNotifications>(window_.window, window_.view,
                                                                     permissions_)) {
    window::add_above_page(window_, recovery_->bar());
    window::add_above_page(window_, asking_->bar());
    // Set up before load_page, so that the page's first command finds the channel in place.
    page::serve_page_channel(window_.view, ctx_);
    dialog_.set_parent(window_.window);
    boxes_.set_parent(window_.window);
    auto update = update::default_update_setup(boxes_);
    // The session bus name is given up first; otherwise the new process would find it taken and
    // only bring this window forward. The path is copied because update is moved away below.
    update.restart = [before = std::move(before_restart), exe = update.executable] {
        before();
        update::restart_application(exe);
    };
    window::add_above_page(window_, restart_bar_.widget());
    // The callback keeps its own copy of restart, for the same reason.
    package_watch_ = std::make_unique<update::PackageWatch>(
        update.executable, update.current_version,
        [this, restart = update.restart](const std::string& version) {
            restart_bar_.show(update::updated_text(version), {{update::restart_button, restart}});
        });
    window::install_app_menu(window_.window, ctx_, permissions_, update);
    // Moves update, so the watch and the menu have to take what they need before this line.
    update::spawn_update_check(runtime_, std::move(update));
    // The job holds a reference to *agent_, so agent_ must not be freed while the job can run.
    runtime_.blocking([&agent = *agent_] { agent::sweep_left_over(agent); });
    window::load_page(window_, url);
    // Off the page's path: the first agent_start then finds the probe and identity ready.
    runtime_.blocking([] { agent::warm_up_confinement(); });
}

Program::~Program() {
    // First, because jobs on the runtime may still use agent_; only then are agent_ and awake_
    // freed.
    runtime_.shutdown();
    agent_.reset();
    awake_.reset();
}

} // namespace tovrin::app
