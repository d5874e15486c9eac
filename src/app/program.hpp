#pragma once
// The whole program in one place: the managed state, the command table with every
// feature's rows, the window and what keeps its page alive.
#include "agent/agent_state.hpp"
#include "awake/keep_awake.hpp"
#include "browser/alert_bar.hpp"
#include "browser/desktop_notifications.hpp"
#include "browser/offline_notice.hpp"
#include "browser/page_permissions.hpp"
#include "browser/page_recovery.hpp"
#include "commands/context.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "desktop/gtk_dialogs.hpp"
#include "folder/registry.hpp"
#include "permission/store.hpp"
#include "update/package_watch.hpp"
#include "window/app_window.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tovrin::app {

class Program {
public:
    // Everything checked before anything shows: the launch key, the page URL, the
    // extension. `before_restart` runs before a self-update replaces the process.
    static Result<std::unique_ptr<Program>> start(GtkApplication* app,
                                                  std::function<void()> before_restart);

    Program(GtkApplication* app, std::string key, const std::string& url,
            const std::string& extension, std::function<void()> before_restart);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // The background work stops first, then runners end and keep-awake is let go.
    ~Program();

    GtkWindow* window() const { return window_.window; }

private:
    Runtime runtime_;
    desktop::GtkFolderDialog dialog_;
    desktop::GtkMessageBoxes boxes_;
    folder::Folders folders_;
    std::unique_ptr<agent::AgentState> agent_;
    std::unique_ptr<awake::KeepAwake> awake_;
    commands::Context ctx_;
    permission::Store permissions_; // before the window: its web processes read it
    window::MainWindow window_;
    std::unique_ptr<browser::PageRecovery> recovery_;
    std::unique_ptr<browser::OfflineNotice> notice_;
    std::unique_ptr<browser::PagePermissions> asking_;
    std::unique_ptr<browser::DesktopNotifications> notifications_;
    // Offers a restart once the system's updates put a newer version under this one.
    browser::AlertBar restart_bar_;
    std::unique_ptr<update::PackageWatch> package_watch_;
};

} // namespace tovrin::app
