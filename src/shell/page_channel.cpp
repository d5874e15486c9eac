#include "shell/page_channel.hpp"

#include "commands/table.hpp"
#include "navigation/policy.hpp"
#include "shell/gtk_dialogs.hpp"
#include "webext/fd_passing.hpp"
#include "webext/protocol.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tovrin::shell {

namespace {

constexpr const char* refusal = "this page may not call Tovrin commands";

// Answers on their way to the page: those finished before the main loop gets to them go
// in one message, in the order they finished. Completions come from any thread.
class Answers {
public:
    explicit Answers(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
    ~Answers() { g_weak_ref_clear(&view_); }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    static void add(const std::shared_ptr<Answers>& self, guint64 id, Outcome outcome) {
        std::lock_guard hold(self->lock_);
        self->ready_.emplace_back(id, std::move(outcome));
        if (self->scheduled_)
            return;
        self->scheduled_ = true;
        g_idle_add_full(G_PRIORITY_HIGH, send_ready, new std::shared_ptr<Answers>(self),
                        [](gpointer p) { delete static_cast<std::shared_ptr<Answers>*>(p); });
    }

private:
    static gboolean send_ready(gpointer data) {
        auto& self = *static_cast<std::shared_ptr<Answers>*>(data);
        std::vector<std::pair<guint64, Outcome>> ready;
        {
            std::lock_guard hold(self->lock_);
            ready.swap(self->ready_);
            self->scheduled_ = false;
        }
        auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&self->view_));
        if (!view)
            return G_SOURCE_REMOVE;
        send(view, ready);
        g_object_unref(view);
        return G_SOURCE_REMOVE;
    }

    static void send(WebKitWebView* view, const std::vector<std::pair<guint64, Outcome>>& ready) {
        GVariantBuilder answers;
        g_variant_builder_init(&answers,
                               g_variant_type_first(G_VARIANT_TYPE(webext::answers_format)));
        GUnixFDList* fds = g_unix_fd_list_new();
        for (const auto& [id, outcome] : ready)
            g_variant_builder_add_value(&answers, answer(id, outcome, fds));
        GVariant* params = g_variant_new(webext::answers_format, &answers);
        webkit_web_view_send_message_to_page(
            view, webkit_user_message_new_with_fd_list(webext::answers_message, params, fds),
            nullptr, nullptr, nullptr);
        g_object_unref(fds);
    }

    static GVariant* failure(guint64 id, const std::string& text) {
        return g_variant_new("(tbbsi@a(tt))", id, FALSE, FALSE, text.c_str(), -1,
                             webext::spans_of(nullptr));
    }

    // One answer; a binary one's descriptors go to `fds`.
    static GVariant* answer(guint64 id, const Outcome& outcome, GUnixFDList* fds) {
        if (!outcome)
            return failure(id, outcome.error());
        if (!outcome->binary)
            return g_variant_new("(tbbsi@a(tt))", id, TRUE, FALSE, outcome->data.c_str(), -1,
                                 webext::spans_of(nullptr));
        const Bytes& bytes = outcome->bytes;
        if (const MemoryAndFiles* files = bytes.memory_and_files()) {
            auto index = webext::append_to(fds, *files);
            if (!index)
                return failure(id, index.error());
            return g_variant_new("(tbbsi@a(tt))", id, TRUE, TRUE, "", *index,
                                 webext::spans_of(files));
        }
        // An answer made as a string (none is today) is copied into shared memory once.
        const SharedMemory* memory = bytes.shared();
        Result<SharedMemory> copy;
        if (!memory) {
            copy = SharedMemory::copy_of(bytes.view());
            if (!copy)
                return failure(id, copy.error());
            memory = &*copy;
        }
        auto index = webext::append_to(fds, *memory);
        if (!index)
            return failure(id, index.error());
        return g_variant_new("(tbbsi@a(tt))", id, TRUE, TRUE, "", *index,
                             webext::spans_of(nullptr));
    }

    GWeakRef view_;
    std::mutex lock_;
    std::vector<std::pair<guint64, Outcome>> ready_;
    bool scheduled_ = false;
};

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
    guint64 id = 0;
    Invocation inv;
    bool raw = false;
    std::string_view arguments; // JSON text still to parse, owned by the message
};

// The call, or the refusal: only the top frame of an allowed page.
Result<Request> decode(GVariant* call, GUnixFDList* fds) {
    Request request;
    const char *command, *args, *headers, *frame_uri;
    gboolean raw = FALSE, main_frame = FALSE, files_ok = FALSE;
    gint body = -1;
    g_variant_get(call, "(t&sb&s&sb&sbi)", &request.id, &command, &raw, &args, &headers,
                  &main_frame, &frame_uri, &files_ok, &body);
    if (!main_frame || !navigation::may_invoke(frame_uri))
        return fail(refusal);
    Invocation& inv = request.inv;
    inv.command = command;
    inv.headers = decode_headers(headers);
    inv.files_may_pass = files_ok;
    request.raw = raw;
    if (raw) {
        auto bytes = webext::shared_memory_in(fds, body);
        if (!bytes)
            return fail(bytes.error());
        inv.body = Bytes(std::move(*bytes));
    } else {
        request.arguments = args;
    }
    return request;
}

struct Channel {
    Context& ctx;
    std::shared_ptr<Answers> answers;
};

void serve(Context& ctx, const std::shared_ptr<Answers>& answers, guint64 id, Invocation inv) {
    dispatch(ctx, std::move(inv),
             [answers, id](Outcome outcome) { Answers::add(answers, id, std::move(outcome)); });
}

void take_call(Channel& channel, GVariant* call, GUnixFDList* fds) {
    auto request = decode(call, fds);
    if (!request) {
        guint64 id = 0;
        g_variant_get_child(call, 0, "t", &id);
        return Answers::add(channel.answers, id, fail(request.error()));
    }
    if (request->raw || request->arguments.size() <= big_arguments) {
        if (!request->raw)
            request->inv.body = parse_arguments(request->arguments);
        return serve(channel.ctx, channel.answers, request->id, std::move(request->inv));
    }
    channel.ctx.runtime.blocking([&ctx = channel.ctx, answers = channel.answers, id = request->id,
                                  inv = std::move(request->inv),
                                  text = std::string(request->arguments)]() mutable {
        inv.body = parse_arguments(text);
        auto shared = std::make_shared<Invocation>(std::move(inv));
        on_main_thread(
            [&ctx, answers, id, shared] { serve(ctx, answers, id, std::move(*shared)); });
    });
}

gboolean message_received(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), webext::calls_message) != 0)
        return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(webext::calls_format)))
        return TRUE;
    auto& channel = *static_cast<Channel*>(data);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    GVariant* calls = g_variant_get_child_value(params, 0);
    const gsize n = g_variant_n_children(calls);
    for (gsize i = 0; i < n; ++i) {
        GVariant* call = g_variant_get_child_value(calls, i);
        take_call(channel, call, fds);
        g_variant_unref(call);
    }
    g_variant_unref(calls);
    return TRUE;
}

} // namespace

void serve_page_channel(WebKitWebView* main_view, Context& ctx) {
    auto* channel = new Channel{ctx, std::make_shared<Answers>(main_view)};
    g_signal_connect_data(
        main_view, "user-message-received", G_CALLBACK(message_received), channel,
        [](gpointer p, GClosure*) { delete static_cast<Channel*>(p); }, GConnectFlags(0));
}

} // namespace tovrin::shell
