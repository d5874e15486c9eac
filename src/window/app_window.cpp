#include "window/app_window.hpp"

#include "browser/browser_tools.hpp"
#include "browser/hover_overlay.hpp"
#include "browser/offline_notice.hpp"
#include "browser/page_drops.hpp"
#include "core/config.hpp"
#include "desktop/color_scheme.hpp"
#include "page/navigation_guard.hpp"
#include "window/header_bar.hpp"
#include "window/progress_strip.hpp"
#include "window/window_state.hpp"

extern "C" void tovrin_icons_register_resource(void);

namespace tovrin::window {

namespace {

// The bridge goes to every page but the offline notice, which may call no command.
void add_bridge(WebKitUserContentManager* ucm, std::string_view source) {
    std::string text(source);
    const std::string notice = std::string(browser::offline_notice_base) + "*";
    const char* blocked[] = {notice.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, blocked);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
}

// Requests for a new window that the bridge did not route open nothing.
GtkWidget* create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// Everything in the window shows at once, the window itself once the desktop's style is
// applied (or the portal is slow), so that it opens in that style; the style is followed
// for as long as the window lives.
void show_in_desktop_style(GtkWindow* window) {
    gtk_widget_show_all(gtk_window_get_titlebar(window));
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window)));
    g_object_set_data_full(
        G_OBJECT(window), "tovrin-color-scheme",
        new desktop::ColorSchemeFollower(gtk_settings_get_default(),
                                         [window] { gtk_widget_show(GTK_WIDGET(window)); }),
        [](gpointer follower) { delete static_cast<desktop::ColorSchemeFollower*>(follower); });
}

} // namespace

MainWindow create_main_window(GtkApplication* app, WebKitWebContext* web,
                              const std::string& bridge_script) {
    // Before anything loads the icon theme, which reads the resources' icons as it loads.
    tovrin_icons_register_resource();
    g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
    add_bridge(ucm, bridge_script);
    g_autoptr(WebKitSettings) settings = page::guarded_settings();
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                     "user-content-manager", ucm, "settings", settings, nullptr));
    browser::refuse_drop_loads(view);
    page::guard_navigation(view, ucm);
    g_signal_connect(view, "create", G_CALLBACK(create_web_view), nullptr);

    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "Tovrin");
    gtk_window_set_titlebar(GTK_WINDOW(window), header_bar_new());
    // Size, state, style and icon as the desktop gives them.
    keep_window_state(GTK_WINDOW(window));
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_icon_name(GTK_WINDOW(window), std::string(config::identifier).c_str());
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The minimum is the inside's, below the header bar.
    gtk_widget_set_size_request(column, min_window_size.width, min_window_size.height);
    gtk_box_pack_start(GTK_BOX(column), browser::page_with_link_hover(view), TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(column), progress_strip_new(), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);
    browser::install_browser_tools(GTK_WINDOW(window), view, GTK_BOX(column));
    show_in_desktop_style(GTK_WINDOW(window));
    return {GTK_WINDOW(window), view, GTK_BOX(column)};
}

void add_above_page(const MainWindow& window, GtkWidget* widget) {
    gtk_box_pack_start(window.column, widget, FALSE, FALSE, 0);
    gtk_box_reorder_child(window.column, widget, 0);
}

void load_page(const MainWindow& window, const std::string& url) {
    webkit_web_view_load_uri(window.view, url.c_str());
}

} // namespace tovrin::window
