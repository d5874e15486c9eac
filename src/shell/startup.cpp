/*
 * Builds the application step by step, runs the GTK loop and ends the process. The display and the
 * key come first, then the state that commands work on, gathered into one context. The page URL
 * and the page extension are checked before a window is created, and a failure up to there prints
 * a line and returns 1. After the loop the process leaves through _exit, so the function does not
 * return on that path.
 */
#include "shell/startup.hpp"

#include "agent/agent_state.hpp"
#include "awake/keep_awake.hpp"
#include "commands/context.hpp"
#include "core/config.hpp"
#include "core/runtime.hpp"
#include "core/token.hpp"
#include "folder/registry.hpp"
#include "navigation/policy.hpp"
#include "shell/app_window.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/header_bar.hpp"
#include "shell/local_content.hpp"
#include "shell/navigation_guard.hpp"
#include "shell/page_channel.hpp"
#include "shell/page_extension.hpp"
#include "shell/resources.hpp"
#include "update/update_check.hpp"

#include <iostream>
#include <memory>
#include <unistd.h>

namespace tovrin::shell {

namespace {

std::string fill_bridge(const std::string& key) {
    return fill_template(bridge_template,
                         {{"__VER__", config::version}, {"__KEY__", key}, {"__AGENT__", "true"}});
}

} // namespace

int run(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::cerr << "Tovrin: не удалось запустить приложение: cannot open display\n";
        return 1;
    }
    auto key = new_token();
    if (!key) {
        std::cerr << key.error() << "\n";
        return 1;
    }

    Runtime runtime;
    GtkFolderDialog dialog;
    GtkMessageBoxes boxes;
    // Managed state, in the order commands expect it to exist.
    auto file = folders_file_path();
    Folders folders(*key, load_folders(file), file);
    // These two are held by pointer so that they can be destroyed by hand after the loop; _exit
    // runs no destructors.
    auto agent = std::make_unique<AgentState>();
    auto awake = std::make_unique<KeepAwake>();
    Context ctx{folders, *agent, *awake, runtime, dialog};

    update::spawn_update_check(runtime, update::default_update_setup(boxes));

    const std::string url = navigation::choose_page_url();
    if (!navigation::parse_url(url)) {
        std::cerr << "Tovrin: не удалось запустить приложение: invalid page URL " << url << "\n";
        return 1;
    }
    auto extension = install_page_extension();
    if (!extension) {
        std::cerr << "Tovrin: не удалось запустить приложение: " << extension.error() << "\n";
        return 1;
    }
    WebKitWebContext* web = webkit_web_context_get_default();
    // The extension and the schemes are registered before the view exists, and the channel is
    // connected before the page loads, so the page's first calls find a handler.
    use_page_extension(web, *extension);
    register_local_content(web);
    register_refusal_scheme(web);
    MainWindow window = create_main_window(web, fill_bridge(folders.key()));
    serve_page_channel(window.view, ctx);
    load_page(window, url);
    dialog.set_parent(window.window);
    boxes.set_parent(window.window);
    install_app_menu(window.window, ctx, update::default_update_setup(boxes));

    gtk_main();

    // Runners end with the agent state; pending background work is not waited for.
    agent.reset();
    awake.reset();
    // _exit flushes no C++ streams, so buffered output has to be written out first.
    std::cout.flush();
    ::_exit(0);
}

} // namespace tovrin::shell
