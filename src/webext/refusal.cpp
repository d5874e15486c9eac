#include "webext/refusal.hpp"

#include "navigation/policy.hpp"

#include <cstring>
#include <string>

namespace tovrin::webext {

namespace {

struct PageGuard {
    bool dev;
    // The main frame's provisional address, for requests without Sec-Fetch-Dest (WebKit
    // sends it only to https, localhost and 127.x).
    std::string armed;
};

bool same_document(std::string_view a, std::string_view b) {
    return a.substr(0, a.find('#')) == b.substr(0, b.find('#'));
}

bool is_main_document(const PageGuard& guard, WebKitURIRequest* request,
                      WebKitURIResponse* redirected) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    if (dest)
        return std::strcmp(dest, "document") == 0;
    if (guard.armed.empty())
        return false;
    const char* uri =
        redirected ? webkit_uri_response_get_uri(redirected) : webkit_uri_request_get_uri(request);
    return uri && same_document(uri, guard.armed);
}

gboolean send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirected,
                      gpointer data) {
    auto* guard = static_cast<PageGuard*>(data);
    const char* uri = webkit_uri_request_get_uri(request);
    auto url = navigation::parse_url(uri ? uri : "");
    if (!url || !navigation::is_foreign_http(*url, guard->dev) ||
        !is_main_document(*guard, request, redirected))
        return FALSE;
    guard->armed.clear();
    // Cancelling here (returning TRUE) would load about:blank in place of the page.
    webkit_uri_request_set_uri(request, navigation::refusal_address(uri).c_str());
    return FALSE;
}

void uri_changed(WebKitWebPage* page, GParamSpec*, gpointer data) {
    const char* uri = webkit_web_page_get_uri(page);
    static_cast<PageGuard*>(data)->armed = uri ? uri : "";
}

} // namespace

void guard_main_document(WebKitWebPage* page, bool dev) {
    auto* guard = new PageGuard{dev, {}};
    g_object_set_data_full(G_OBJECT(page), "tovrin-guard", guard,
                           [](gpointer p) { delete static_cast<PageGuard*>(p); });
    // The page is the only sender: its handlers go at its disposal, the guard at finalization.
    g_signal_connect(page, "send-request", G_CALLBACK(send_request), guard);
    g_signal_connect(page, "notify::uri", G_CALLBACK(uri_changed), guard);
}

} // namespace tovrin::webext
