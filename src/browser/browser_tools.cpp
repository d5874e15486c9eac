#include "browser/browser_tools.hpp"

#include "browser/browser_keys.hpp"
#include "browser/context_menu.hpp"
#include "browser/find_bar.hpp"
#include "browser/page_downloads.hpp"
#include "browser/page_print.hpp"
#include "browser/page_zoom.hpp"
#include "browser/zoom_level.hpp"
#include "core/env.hpp"

namespace tovrin::browser {

namespace {

constexpr const char* tools_key = "tovrin-browser-tools";
constexpr const char* history_world = "tovrin-history";

// The engine keeps Alt+Left and Alt+Right for itself, so a script of the app's own in
// the top frame takes the step once the page's own handlers have had the key, unless
// one called preventDefault. The guard decides the step as any other navigation.
constexpr const char* history_script = R"(addEventListener("keydown", (e) => {
  const step = {ArrowLeft: -1, ArrowRight: 1}[e.key];
  if (!step || !e.altKey || e.ctrlKey || e.shiftKey || e.metaKey)
    return;
  setTimeout(() => {
    if (!e.defaultPrevented)
      history.go(step);
  });
}, true);)";

struct Tools {
    GtkWindow* window;
    WebKitWebView* view;
    GtkWidget* find_bar;
};

void stop(const Tools& t) {
    if (webkit_web_view_is_loading(t.view))
        webkit_web_view_stop_loading(t.view);
    else if (find_bar_is_open(t.find_bar))
        find_bar_close(t.find_bar);
}

// The dialog runs a main loop of its own; not inside the key's dispatch, which may come
// from the web view's answer to the page.
void print_later(const Tools& t) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto* window = static_cast<GtkWindow*>(data);
            auto* tools = static_cast<Tools*>(g_object_get_data(G_OBJECT(window), tools_key));
            if (tools)
                print_page(tools->window, tools->view);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(t.window), g_object_unref);
}

void toggle_fullscreen(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(window);
    else
        gtk_window_fullscreen(window);
}

// Within the service: the guard decides each step as it decides every navigation.
void go_back(WebKitWebView* view) {
    if (webkit_web_view_can_go_back(view))
        webkit_web_view_go_back(view);
}

void go_forward(WebKitWebView* view) {
    if (webkit_web_view_can_go_forward(view))
        webkit_web_view_go_forward(view);
}

bool act(const Tools& t, BrowserKey key) {
    switch (key) {
    case BrowserKey::none:
        return false;
    case BrowserKey::reload:
        webkit_web_view_reload(t.view);
        break;
    case BrowserKey::reload_bypass_cache:
        webkit_web_view_reload_bypass_cache(t.view);
        break;
    case BrowserKey::stop:
        stop(t);
        break;
    case BrowserKey::zoom_in:
        webkit_web_view_set_zoom_level(t.view, zoom_in(webkit_web_view_get_zoom_level(t.view)));
        break;
    case BrowserKey::zoom_out:
        webkit_web_view_set_zoom_level(t.view, zoom_out(webkit_web_view_get_zoom_level(t.view)));
        break;
    case BrowserKey::zoom_reset:
        webkit_web_view_set_zoom_level(t.view, default_zoom);
        break;
    case BrowserKey::find:
        find_bar_open(t.find_bar);
        break;
    case BrowserKey::print:
        print_later(t);
        break;
    case BrowserKey::back:
        go_back(t.view);
        break;
    case BrowserKey::forward:
        go_forward(t.view);
        break;
    case BrowserKey::fullscreen:
        toggle_fullscreen(t.window);
        break;
    case BrowserKey::close:
        gtk_window_close(t.window);
        break;
    case BrowserKey::inspector:
        webkit_web_inspector_show(webkit_web_view_get_inspector(t.view));
        break;
    }
    return true;
}

void take_history_keys(WebKitWebView* view) {
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        history_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, history_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
}

// The same physical key on the first layout, for a press made under another one.
guint latin_keyval(const GdkEventKey* event) {
    guint keyval = event->keyval;
    GdkDisplay* display =
        event->window ? gdk_window_get_display(event->window) : gdk_display_get_default();
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                        static_cast<GdkModifierType>(event->state), 0, &keyval,
                                        nullptr, nullptr, nullptr);
    return keyval;
}

bool act_on_key(const Tools& t, const GdkEventKey* event) {
    return act(t, browser_key(event->keyval, latin_keyval(event),
                              static_cast<GdkModifierType>(event->state), dev_mode()));
}

// The mouse's back and forward buttons. This engine gives them to the page as button 0,
// which no page can tell from another, so they are the window's before the page's.
gboolean history_button(GtkWidget*, GdkEventButton* event, GtkWindow* window) {
    if (event->button != 8 && event->button != 9)
        return FALSE;
    if (event->type == GDK_BUTTON_PRESS)
        act(*static_cast<Tools*>(g_object_get_data(G_OBJECT(window), tools_key)),
            event->button == 8 ? BrowserKey::back : BrowserKey::forward);
    return TRUE;
}

bool view_has_focus(const Tools& t) {
    GtkWidget* focus = gtk_window_get_focus(t.window);
    return focus &&
           (focus == GTK_WIDGET(t.view) || gtk_widget_is_ancestor(focus, GTK_WIDGET(t.view)));
}

// GtkWindow tries accelerators before the focused widget; for the page the order is
// turned round. The view takes every key on its first pass and sends it to the page; a
// key the page leaves unhandled comes back through gtk_main_do_event, and the view then
// lets it through to here.
gboolean key_pressed(GtkWidget*, GdkEventKey* event, Tools* t) {
    if (!view_has_focus(*t))
        return FALSE;
    if (gtk_window_propagate_key_event(t->window, event))
        return TRUE;
    if (act_on_key(*t, event))
        return TRUE;
    if (!gtk_window_activate_key(t->window, event))
        gtk_bindings_activate_event(G_OBJECT(t->window), event);
    return TRUE;
}

// Outside the page (the find bar's entry, a button) the window's own handling goes
// first and the browser keys come after it.
gboolean key_left_over(GtkWidget*, GdkEventKey* event, Tools* t) {
    return act_on_key(*t, event);
}

} // namespace

void install_browser_tools(GtkWindow* window, WebKitWebView* view, GtkBox* column) {
    keep_page_zoom(view);
    use_page_menu(view);
    keep_page_downloads(webkit_web_view_get_context(view));
    GtkWidget* bar = find_bar_new(view);
    gtk_box_pack_end(column, bar, FALSE, FALSE, 0);
    auto* tools = new Tools{window, view, bar};
    g_object_set_data_full(
        G_OBJECT(window), tools_key, tools, +[](gpointer p) { delete static_cast<Tools*>(p); });
    // The window's handlers go before its data does, at its finalization.
    g_signal_connect(window, "key-press-event", G_CALLBACK(key_pressed), tools);
    g_signal_connect_after(window, "key-press-event", G_CALLBACK(key_left_over), tools);
    take_history_keys(view);
    g_signal_connect_object(view, "button-press-event", G_CALLBACK(history_button), window,
                            G_CONNECT_DEFAULT);
    g_signal_connect_object(view, "button-release-event", G_CALLBACK(history_button), window,
                            G_CONNECT_DEFAULT);
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), dev_mode());
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

} // namespace tovrin::browser
