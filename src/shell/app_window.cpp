/*
 * Builds the main window around a web view, loads the page and keeps foreign addresses out of the
 * main frame, handing them to open_external instead. Two hooks share the work: decide_policy
 * judges a navigation before it starts but lets foreign http(s) through, and resource_load_started
 * stops such a load when it belongs to the main document. That hook then watches for redirects
 * through main_resource_sent_request. Both ask navigation::guard, which says whether to proceed
 * and what to hand out.
 */
#include "shell/app_window.hpp"

#include "navigation/policy.hpp"
#include "shell/external_open.hpp"
#include "shell/progress_strip.hpp"
#include "shell/resources.hpp"

namespace tovrin::shell {

namespace {

constexpr int default_width = 1280, default_height = 860;
constexpr int min_width = 380, min_height = 560;

// The copy supplies the ending null that a string_view may lack. The script runs in every frame
// before the page's own scripts, and null lists mean any address.
void add_script(WebKitUserContentManager* ucm, std::string_view source) {
    std::string text(source);
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
}

bool is_http(const navigation::Url& u) {
    return u.scheme == "http" || u.scheme == "https";
}

// Own pages, the open-link route, local and about/blob/data documents and every other
// scheme are decided here. A foreign http(s) address is left to resource-load-started,
// which can tell the main frame from a child frame.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    // FALSE leaves the other decision types to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    auto url = navigation::parse_url(uri ? uri : "");
    // An address that does not parse is refused and handed to nobody.
    if (!url) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto verdict = navigation::guard(*url);
    // Let through though the guard refused, and hand_out is left unopened: stop_if_foreign opens
    // it if this proves to be the main frame, so it is not opened twice.
    if (!verdict.proceed && is_http(*url) && !navigation::is_own(*url)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    open_external(std::move(verdict.hand_out));
    if (verdict.proceed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Stops a main-frame load of a foreign http(s) address and hands the address out.
bool stop_if_foreign(WebKitWebView* view, WebKitURIRequest* request) {
    const char* uri = webkit_uri_request_get_uri(request);
    auto url = navigation::parse_url(uri ? uri : "");
    if (!url || !is_http(*url))
        return false;
    auto verdict = navigation::guard(*url);
    if (verdict.proceed)
        return false;
    webkit_web_view_stop_loading(view);
    open_external(std::move(verdict.hand_out));
    return true;
}

// A server redirect of the main document is held to the same rule.
void main_resource_sent_request(WebKitWebResource*, WebKitURIRequest* request,
                                WebKitURIResponse* redirected_response, gpointer view) {
    // Null on the first request, which resource_load_started has checked already.
    if (redirected_response)
        stop_if_foreign(WEBKIT_WEB_VIEW(view), request);
}

void resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                           WebKitURIRequest* request, gpointer) {
    // Images, child frames and other parts of a page are separate resources and are not stopped
    // here.
    if (resource != webkit_web_view_get_main_resource(view))
        return;
    if (!stop_if_foreign(view, request))
        g_signal_connect(resource, "sent-request", G_CALLBACK(main_resource_sent_request), view);
}

// Requests for a new window that the bridge did not route open nothing.
GtkWidget* create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

} // namespace

MainWindow create_main_window(WebKitWebContext* web, const std::string& url,
                              const std::string& bridge_script) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // ipc_script is added first and so runs before bridge_script.
    add_script(ucm, ipc_script);
    add_script(ucm, bridge_script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                              "user-content-manager", ucm, nullptr));
    // The view holds its own reference.
    g_object_unref(ucm);
    // Connected before the load below, so the first page passes the guard too.
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(resource_load_started), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(create_web_view), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tovrin");
    gtk_window_set_default_size(GTK_WINDOW(window), default_width, default_height);
    GdkGeometry hints{};
    hints.min_width = min_width;
    hints.min_height = min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_icon_name(GTK_WINDOW(window), "ru.tovrin.app");
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The view takes all spare height; the strip below keeps its own.
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(column), progress_strip_new(), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    // GTK owns both widgets, so the pointers are dead once the window is destroyed.
    return {GTK_WINDOW(window), view};
}

} // namespace tovrin::shell
