// The shell's own page on tovrin://localhost/ (the window shows the service instead).
#include "page/local_content.hpp"
#include "page/resources.hpp"

#include <string>

namespace tovrin::page {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
    const std::string_view html = local_index_html;
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(html.data(), static_cast<gssize>(html.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(html.size()),
                                     "text/html; charset=utf-8");
}

} // namespace

void register_local_content(WebKitWebContext* web) {
    webkit_web_context_register_uri_scheme(web, "tovrin", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, "tovrin");
}

} // namespace tovrin::page
