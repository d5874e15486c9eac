/*
 * Serves the web page's commands as requests to a custom URI scheme. handle checks who is asking,
 * turns path, headers and body into an Invocation and passes it to dispatch; the outcome comes
 * back through a callback, is moved to the main thread and leaves by respond. An OPTIONS request
 * or a refusal is answered at once and reaches no command. The IpcState made at registration is
 * shared by all requests.
 */
#include "shell/ipc_scheme.hpp"
#include "commands/table.hpp"
#include "navigation/policy.hpp"
#include "shell/gtk_dialogs.hpp"

#include <libsoup/soup.h>
#include <memory>

namespace tovrin::shell {

namespace {

constexpr const char* refusal = "this page may not call Tovrin commands";

struct IpcState {
    Context* ctx;
    // Points to the caller's variable, so a view assigned after registration is seen by the next
    // request.
    WebKitWebView** main_view;
};

void respond(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
             const std::string& origin) {
    // The stream owns the answer's own buffer: a 32 MiB read is not copied again here.
    auto* owned = new std::string(std::move(body));
    const gsize size = owned->size();
    // The string is deleted when the last reference to the bytes goes, which may be after this
    // function returns.
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (!origin.empty()) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
        soup_message_headers_append(headers, "Vary", "Origin");
    }
    // Takes over the headers, so they are not freed below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    // A request without a body gives an empty string.
    if (!in)
        return body;
    char buf[1 << 16];
    for (;;) {
        gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0)
            break;
        body.append(buf, static_cast<size_t>(n));
    }
    g_object_unref(in);
    return body;
}

Headers read_headers(SoupMessageHeaders* soup) {
    Headers out;
    if (!soup)
        return out;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, soup);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
        std::string lower = name;
        for (auto& c : lower)
            c = static_cast<char>(g_ascii_tolower(c));
        // Names are stored in lower case for the lookups in handle; when a name repeats, the last
        // value wins.
        out[lower] = value;
    }
    return out;
}

void handle(WebKitURISchemeRequest* request, gpointer data) {
    auto* state = static_cast<IpcState*>(data);
    Headers headers = read_headers(webkit_uri_scheme_request_get_http_headers(request));
    const std::string origin = headers.count("origin") ? headers["origin"] : "";
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    // The null test on `view` matters while main_view is still null, when a request without a view
    // would otherwise match it. The page address comes from the view, not from the request.
    const bool allowed =
        view && view == *state->main_view && page && navigation::may_invoke(page, origin);
    // Every caller may read the answer, refusals included; only allowed pages get
    // past the check below.
    const std::string cors_origin = origin;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A browser sends this preflight before the real request, so it must succeed for the page to
    // read even a refusal.
    if (method && std::string_view(method) == "OPTIONS")
        return respond(request, 204, "text/plain", "", cors_origin);
    if (!allowed)
        return respond(request, 403, "text/plain; charset=utf-8", refusal, cors_origin);

    const char* path = webkit_uri_scheme_request_get_path(request);
    // The path /a%20b becomes "a b"; a malformed escape gives null and so an empty command name.
    char* command = g_uri_unescape_string(path && *path == '/' ? path + 1 : "", nullptr);
    Invocation inv;
    inv.command = command ? command : "";
    g_free(command);
    std::string body = read_body(request);
    const std::string type = headers.count("content-type") ? headers["content-type"] : "";
    // A prefix test, as parameters may follow the type.
    if (type.starts_with("application/octet-stream")) {
        inv.body = std::move(body);
    } else {
        json args = json::parse(body, nullptr, false);
        // Parsing does not throw; text that is not JSON, an empty body included, becomes null.
        inv.body = args.is_discarded() ? json(nullptr) : std::move(args);
    }
    inv.headers = std::move(headers);

    // Keeps the request alive until the answer; released by the unref after respond.
    g_object_ref(request);
    dispatch(*state->ctx, std::move(inv), [request, cors_origin](Outcome outcome) {
        auto shared = std::make_shared<Outcome>(std::move(outcome));
        on_main_thread([request, cors_origin, shared] {
            if (*shared) {
                const Reply& reply = **shared;
                respond(request, 200,
                        reply.binary ? "application/octet-stream" : "application/json",
                        std::move((*shared)->data), cors_origin);
            } else {
                respond(request, 400, "text/plain; charset=utf-8", shared->error(), cors_origin);
            }
            g_object_unref(request);
        });
    });
}

} // namespace

// `ctx` and `main_view` are held by address and must outlive all requests.
void register_ipc_scheme(WebKitWebContext* web, Context& ctx, WebKitWebView*& main_view) {
    auto* state = new IpcState{&ctx, &main_view};
    webkit_web_context_register_uri_scheme(web, std::string(navigation::ipc_scheme).c_str(), handle,
                                           state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, "tovrin-ipc");
    // Lets a page of another origin send requests here under the CORS rules.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tovrin-ipc");
}

} // namespace tovrin::shell
