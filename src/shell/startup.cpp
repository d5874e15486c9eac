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

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string fill_bridge(const std::string& key) {
    std::string s(bridge_template);
    s = replace_all(std::move(s), "__VER__", config::version);
    s = replace_all(std::move(s), "__KEY__", key);
    return replace_all(std::move(s), "__AGENT__", "true");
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
    use_page_extension(web, *extension);
    register_local_content(web);
    register_refusal_scheme(web);
    MainWindow window = create_main_window(web, fill_bridge(folders.key()));
    serve_page_channel(window.view, ctx);
    load_page(window, url);
    dialog.set_parent(window.window);
    boxes.set_parent(window.window);

    gtk_main();

    // Runners end with the agent state; pending background work is not waited for.
    agent.reset();
    awake.reset();
    std::cout.flush();
    ::_exit(0);
}

} // namespace tovrin::shell
