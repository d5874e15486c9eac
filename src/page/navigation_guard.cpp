#include "page/navigation_guard.hpp"

#include "core/config.hpp"
#include "core/env.hpp"
#include "desktop/external_open.hpp"
#include "navigation/policy.hpp"
#include "page/resources.hpp"

#include <cstring>

namespace tovrin::page {

namespace {

constexpr const char* guard_world = "tovrin-guard";
constexpr const char* guard_handler = "tovrinGuard";

// Both the guard script and the refusal scheme carry the address of a refused
// navigation; only a foreign http(s) address is handed out from them.
void hand_out_refused(const std::string& address) {
    auto url = navigation::parse_url(address);
    if (url && navigation::is_foreign_http(*url, dev_mode()))
        desktop::open_external(address);
}

// What the guard script refused.
void script_refused(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    g_autofree char* address = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    if (address)
        hand_out_refused(address);
}

bool is_main_document_redirect(WebKitNavigationAction* action) {
    if (!webkit_navigation_action_is_redirect(action))
        return false;
    SoupMessageHeaders* headers =
        webkit_uri_request_get_http_headers(webkit_navigation_action_get_request(action));
    const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    return dest && std::strcmp(dest, "document") == 0;
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto url = navigation::parse_url(uri ? uri : "");
    if (!url) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Child frames may load foreign pages and decide-policy cannot tell them from the top
    // frame, so a foreign address goes on here and the extension stops it if it is the
    // main document. A main-document redirect is told apart by its Sec-Fetch-Dest.
    if (navigation::is_foreign_http(*url, dev_mode()) && !is_main_document_redirect(action)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (url->scheme == navigation::refused_scheme) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto verdict = navigation::guard(*url);
    desktop::open_external(std::move(verdict.hand_out));
    if (verdict.proceed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A refused main document: hand its address out and show no error page.
gboolean load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError*, gpointer) {
    auto address = navigation::refused_address(failing_uri ? failing_uri : "");
    if (!address)
        return FALSE;
    hand_out_refused(*address);
    return TRUE;
}

void refuse(WebKitURISchemeRequest* request, gpointer) {
    g_autoptr(GError) error =
        g_error_new_literal(g_quark_from_static_string("tovrin-guard"), 1, "handed to the desktop");
    webkit_uri_scheme_request_finish_error(request, error);
}

// A switch should the service's scripts misbehave with the Navigation API, which WebKit
// still marks experimental; the other layers guard alone then.
bool navigation_api_wanted() {
    auto v = env_text("TOVRIN_NAVIGATION_API");
    return !v || *v != "0";
}

} // namespace

std::string guard_script() {
    return fill_template(guard_template, {{"__SERVICE_HOST__", config::service_host()},
                                          {"__DEV__", dev_mode() ? "true" : "false"}});
}

void guard_navigation(WebKitWebView* view, WebKitUserContentManager* ucm) {
    std::string source = guard_script();
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, guard_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(ucm, guard_handler,
                                                                         guard_world);
    g_signal_connect(ucm, "script-message-received::tovrinGuard", G_CALLBACK(script_refused),
                     nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(load_failed), nullptr);
}

void register_refusal_scheme(WebKitWebContext* web) {
    const std::string scheme(navigation::refused_scheme);
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), refuse, nullptr, nullptr);
    // So that an https page's refused navigation is not treated as a downgrade.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web), scheme.c_str());
}

WebKitSettings* guarded_settings() {
    WebKitSettings* settings = webkit_settings_new();
    WebKitFeatureList* features = webkit_settings_get_all_features();
    const bool navigation_api = navigation_api_wanted();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* f = webkit_feature_list_get(features, i);
        const std::string_view id = webkit_feature_get_identifier(f);
        if (id == "NavigationAPI" && navigation_api)
            webkit_settings_set_feature_enabled(settings, f, TRUE);
        else if (id == "LinkPreconnect")
            webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(features);
    return settings;
}

} // namespace tovrin::page
