#include "shell/page_channel.hpp"

#include "commands/table.hpp"
#include "navigation/policy.hpp"
#include "shell/gtk_dialogs.hpp"
#include "webext/fd_passing.hpp"
#include "webext/protocol.hpp"

#include <cstring>
#include <memory>

namespace tovrin::shell {

namespace {

constexpr const char* refusal = "this page may not call Tovrin commands";

void send_reply(WebKitUserMessage* message, bool ok, bool binary, const char* text,
                GUnixFDList* fds, const MemoryAndFiles* files = nullptr) {
    GVariant* params = g_variant_new("(bbs@a(tt))", ok, binary, text, webext::spans_of(files));
    webkit_user_message_send_reply(
        message, fds ? webkit_user_message_new_with_fd_list(webext::reply_message, params, fds)
                     : webkit_user_message_new(webext::reply_message, params));
}

void reply_failure(WebKitUserMessage* message, const std::string& text) {
    send_reply(message, false, false, text.c_str(), nullptr);
}

void reply_bytes(WebKitUserMessage* message, const Bytes& bytes) {
    if (const MemoryAndFiles* files = bytes.memory_and_files()) {
        auto fds = webext::fd_list_for(*files);
        if (!fds)
            return reply_failure(message, fds.error());
        send_reply(message, true, true, "", *fds, files);
        return g_object_unref(*fds);
    }
    // An answer made as a string (none is today) is copied into shared memory once.
    const SharedMemory* memory = bytes.shared();
    Result<SharedMemory> copy;
    if (!memory) {
        copy = SharedMemory::copy_of(bytes.view());
        if (!copy)
            return reply_failure(message, copy.error());
        memory = &*copy;
    }
    auto fds = webext::fd_list_for(*memory);
    if (!fds)
        return reply_failure(message, fds.error());
    send_reply(message, true, true, "", *fds);
    g_object_unref(*fds);
}

void reply(WebKitUserMessage* message, const Outcome& outcome) {
    if (!outcome)
        return reply_failure(message, outcome.error());
    if (!outcome->binary)
        return send_reply(message, true, false, outcome->data.c_str(), nullptr);
    reply_bytes(message, outcome->bytes);
}

Headers decode_headers(const char* text) {
    Headers out;
    json object = json::parse(text, nullptr, false);
    if (!object.is_object())
        return out;
    for (auto& [name, value] : object.items()) {
        std::string lower = name;
        for (auto& c : lower)
            c = static_cast<char>(g_ascii_tolower(c));
        out[lower] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return out;
}

// JSON arguments larger than this are parsed off the main thread.
constexpr size_t big_arguments = 64 * 1024;

json parse_arguments(std::string_view text) {
    json parsed = json::parse(text, nullptr, false);
    return parsed.is_discarded() ? json(nullptr) : std::move(parsed);
}

struct Request {
    Invocation inv;
    bool raw = false;
    std::string_view arguments; // JSON text still to parse, owned by the message
};

// The call, or the refusal: only the top frame of an allowed page.
Result<Request> decode(WebKitUserMessage* message) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(webext::invoke_format)))
        return fail(refusal);
    const char *command, *args, *headers, *frame_uri;
    gboolean raw = FALSE, main_frame = FALSE, files_ok = FALSE;
    g_variant_get(params, "(&sb&s&sb&sb)", &command, &raw, &args, &headers, &main_frame, &frame_uri,
                  &files_ok);
    if (!main_frame || !navigation::may_invoke(frame_uri))
        return fail(refusal);
    Request request;
    Invocation& inv = request.inv;
    inv.command = command;
    inv.headers = decode_headers(headers);
    inv.files_may_pass = files_ok;
    request.raw = raw;
    if (raw) {
        auto body = webext::shared_memory_in(webkit_user_message_get_fd_list(message));
        if (!body)
            return fail(body.error());
        inv.body = Bytes(std::move(*body));
    } else {
        request.arguments = args;
    }
    return request;
}

void serve(Context& ctx, Invocation inv, WebKitUserMessage* message) {
    dispatch(ctx, std::move(inv), [message](Outcome outcome) {
        auto shared = std::make_shared<Outcome>(std::move(outcome));
        on_main_thread([message, shared] {
            reply(message, *shared);
            g_object_unref(message);
        });
    });
}

gboolean message_received(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), webext::invoke_message) != 0)
        return FALSE;
    auto request = decode(message);
    if (!request) {
        reply_failure(message, request.error());
        return TRUE;
    }
    auto& ctx = *static_cast<Context*>(data);
    g_object_ref(message);
    if (request->raw || request->arguments.size() <= big_arguments) {
        if (!request->raw)
            request->inv.body = parse_arguments(request->arguments);
        serve(ctx, std::move(request->inv), message);
        return TRUE;
    }
    // The message keeps the text alive until it is answered.
    ctx.runtime.blocking(
        [&ctx, message, inv = std::move(request->inv), text = request->arguments]() mutable {
            inv.body = parse_arguments(text);
            auto shared = std::make_shared<Invocation>(std::move(inv));
            on_main_thread([&ctx, message, shared] { serve(ctx, std::move(*shared), message); });
        });
    return TRUE;
}

} // namespace

void serve_page_channel(WebKitWebView* main_view, Context& ctx) {
    g_signal_connect(main_view, "user-message-received", G_CALLBACK(message_received), &ctx);
}

} // namespace tovrin::shell
