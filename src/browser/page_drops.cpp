/*
 * Tells the loads caused by a drop from other navigations and ignores them. The addresses offered
 * by a drag and the moment of the drop go into a DropMemory attached to the view, which the policy
 * handler then consults.
 */
#include "browser/page_drops.hpp"

#include "browser/drop_policy.hpp"
#include "core/log.hpp"

namespace tovrin::browser {

namespace {

DropMemory& memory_of(WebKitWebView* view) {
    return *static_cast<DropMemory*>(g_object_get_data(G_OBJECT(view), "tovrin-drops"));
}

void data_received(WebKitWebView* view, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                   guint, gpointer) {
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    std::vector<std::string> addresses;
    // The list is null when the drag carries no URIs; an empty list is then recorded.
    for (char** u = uris; u && *u; ++u)
        addresses.emplace_back(*u);
    memory_of(view).offered(std::move(addresses));
}

gboolean drop(WebKitWebView* view, GdkDragContext*, gint, gint, guint, gpointer) {
    memory_of(view).dropped(DropMemory::Clock::now());
    // FALSE leaves the drop to the handlers that follow, so the page still receives it.
    return FALSE;
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // Link clicks, form submissions, reloads and history moves have types of their own and are
    // left to later handlers.
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER)
        return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !memory_of(view).is_drop_load(uri, DropMemory::Clock::now()))
        return FALSE;
    log::info("a drop the page did not take is ignored");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

} // namespace

void refuse_drop_loads(WebKitWebView* view) {
    // Call once per view: a second call would replace the memory and connect each handler twice.
    g_object_set_data_full(
        G_OBJECT(view), "tovrin-drops", new DropMemory,
        +[](gpointer p) { delete static_cast<DropMemory*>(p); });
    g_signal_connect(view, "drag-data-received", G_CALLBACK(data_received), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(drop), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
}

} // namespace tovrin::browser
