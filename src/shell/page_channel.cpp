/*
 * Carries command calls from the page to dispatch and their outcomes back, both as WebKit user
 * messages. An incoming message is filtered by name, type and calling frame, its JSON batch is
 * parsed, and each call is dispatched with a callback that holds the shared answer queue. Outcomes
 * gather in that queue under a lock and leave it in an idle callback on the main loop. The token
 * that came with a batch returns with its answers, and the id inside a call says which call an
 * answer belongs to.
 */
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

// Answers on their way to a frame of the page: those finished before the main loop gets
// to them go in one message, in the order they finished; a binary answer goes alone, after
// those before it. Completions come from any thread.
class Answers {
public:
    // The view is held weakly, so a command still running cannot keep it alive; answers that
    // finish after the view is gone are dropped in send_ready.
    explicit Answers(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
    ~Answers() { g_weak_ref_clear(&view_); }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    static void add(const std::shared_ptr<Answers>& self, guint64 token, guint64 id,
                    Outcome outcome) {
        std::lock_guard hold(self->lock_);
        self->ready_.push_back({token, id, std::move(outcome)});
        // Only the first answer after a drain schedules a callback. If three answers finish before
        // the loop runs, the second and third just join the queue and one callback takes all
        // three.
        if (self->scheduled_)
            return;
        self->scheduled_ = true;
        // The idle source owns a heap copy of the shared_ptr, freed by its destroy notify, so the
        // queue lives until the callback has run even if the channel and the callers are gone.
        g_idle_add_full(G_PRIORITY_HIGH, send_ready, new std::shared_ptr<Answers>(self),
                        [](gpointer p) { delete static_cast<std::shared_ptr<Answers>*>(p); });
    }

private:
    struct Ready {
        guint64 token;
        guint64 id;
        Outcome outcome;
    };

    static gboolean send_ready(gpointer data) {
        auto& self = *static_cast<std::shared_ptr<Answers>*>(data);
        std::vector<Ready> ready;
        {
            // The queue is emptied and the flag cleared under one lock. Were the flag cleared
            // later, an answer added in between would see it set, schedule nothing and wait for
            // the next one. Sending happens after the lock is released, so completing threads are
            // not held up by it.
            std::lock_guard hold(self->lock_);
            ready.swap(self->ready_);
            self->scheduled_ = false;
        }
        // Yields a strong reference or null, so the view cannot go away during the send; the unref
        // below gives it back.
        auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&self->view_));
        if (!view)
            return G_SOURCE_REMOVE;
        send(view, ready);
        g_object_unref(view);
        return G_SOURCE_REMOVE;
    }

    // Text answers build up as a JSON array without its closing bracket, which send_text adds on
    // each flush. Values 1 and 2 for ids 7 and 8 become [{"id":7,"value":1},{"id":8,"value":2}].
    // The data of an outcome is spliced in unescaped, so it must already be JSON text.
    static void send(WebKitWebView* view, const std::vector<Ready>& ready) {
        std::string text;
        guint count = 0;
        guint64 token = 0;
        auto send_text = [&] {
            if (count > 0)
                post(view,
                     g_variant_new(webext::answers_format, token, count, (text + "]").c_str(),
                                   guint64{0}, -1, nullptr),
                     nullptr);
            text.clear();
            count = 0;
        };
        for (const Ready& r : ready) {
            if (r.outcome && r.outcome->binary) {
                send_text();
                send_bytes(view, r.token, r.id, r.outcome->bytes);
                continue;
            }
            // One message carries one token, so a change of token closes the batch: tokens 5, 5, 6
            // give two messages with counts 2 and 1.
            if (count > 0 && r.token != token)
                send_text();
            token = r.token;
            text += count++ ? ",{\"id\":" : "[{\"id\":";
            text += std::to_string(r.id);
            // Error text is dumped with the replace handler because the default one throws on
            // invalid UTF-8.
            if (r.outcome)
                text += ",\"value\":" + r.outcome->data + "}";
            else
                text +=
                    ",\"error\":" +
                    json(r.outcome.error()).dump(-1, ' ', false, json::error_handler_t::replace) +
                    "}";
        }
        send_text();
    }

    static void post(WebKitWebView* view, GVariant* params, GUnixFDList* fds) {
        webkit_web_view_send_message_to_page(
            view,
            fds ? webkit_user_message_new_with_fd_list(webext::answers_message, params, fds)
                : webkit_user_message_new(webext::answers_message, params),
            nullptr, nullptr, nullptr);
    }

    // A binary answer leaves the text field empty and gives the call's id and the descriptor's
    // index in the list; text answers do the reverse, with id 0 and index -1. If the descriptor
    // cannot be attached, the error goes out as a text answer under the same id, so the call still
    // gets its reply.
    static void send_bytes(WebKitWebView* view, guint64 token, guint64 id, const Bytes& bytes) {
        auto failed = [&](const std::string& error) {
            std::string text = "[{\"id\":" + std::to_string(id) + ",\"error\":" +
                               json(error).dump(-1, ' ', false, json::error_handler_t::replace) +
                               "}]";
            post(view,
                 g_variant_new(webext::answers_format, token, 1u, text.c_str(), guint64{0}, -1,
                               nullptr),
                 nullptr);
        };
        GUnixFDList* fds = g_unix_fd_list_new();
        const MemoryAndFiles* files = bytes.memory_and_files();
        // Without a memory-and-files pair this starts as an empty failure, which the block below
        // overwrites with the real result.
        Result<int> index = files ? webext::append_to(fds, *files) : fail("");
        Result<SharedMemory> copy;
        if (!files) {
            // An answer made as a string (none is today) is copied into shared memory once.
            const SharedMemory* memory = bytes.shared();
            if (!memory) {
                copy = SharedMemory::copy_of(bytes.view());
                memory = copy ? &*copy : nullptr;
            }
            index = memory ? webext::append_to(fds, *memory) : fail(copy.error());
        }
        if (index)
            post(view,
                 g_variant_new("(tusti@a(tt))", token, 1u, "", id, *index, webext::spans_of(files)),
                 fds);
        else
            failed(index.error());
        // The message holds its own reference to the list, so this one is dropped whether or not
        // the send worked.
        g_object_unref(fds);
    }

    GWeakRef view_;
    std::mutex lock_;
    std::vector<Ready> ready_;
    bool scheduled_ = false;
};

// Names are lowered to ASCII lower case, so two that differ only in case become one entry and the
// one visited later wins. A value that is not a string is kept as its JSON text, the number 5 as
// "5". Anything but an object gives no headers.
Headers decode_headers(const json& object) {
    Headers out;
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

// Calls larger than this are parsed off the main thread.
constexpr size_t big_calls = 64 * 1024;

// Owned by the signal connection, which deletes it with the closure. The context is only referred
// to, so it must outlive that connection.
struct Channel {
    Context& ctx;
    std::shared_ptr<Answers> answers;
};

// One call of a batch from an allowed frame; its body, if raw, among `fds`.
void serve(Context& ctx, const std::shared_ptr<Answers>& answers, guint64 token, json& call,
           GUnixFDList* fds) {
    // Indexing a mutable JSON object inserts null for a missing key. An absent id therefore fails
    // the number check, and an absent command becomes the text "null".
    const json* id = call.is_object() ? &call["id"] : nullptr;
    // Without an unsigned id no answer could be addressed, so such a call is dropped silently.
    if (!id || !id->is_number_unsigned())
        return;
    Invocation inv;
    const json& command = call["command"];
    inv.command = command.is_string() ? command.get<std::string>() : command.dump();
    inv.headers = decode_headers(call["headers"]);
    const json& files = call["files"];
    // Only an explicit false turns this off; a missing or non-boolean value counts as true.
    inv.files_may_pass = !files.is_boolean() || files.get<bool>();
    // Tested with contains, since indexing would insert the key. The body is an index into the
    // message's descriptors, and a value that is not an integer is looked up as -1.
    if (call.contains("body")) {
        const json& body = call["body"];
        auto bytes = webext::shared_memory_in(fds, body.is_number_integer() ? body.get<int>() : -1);
        if (!bytes)
            return Answers::add(answers, token, *id, fail(bytes.error()));
        inv.body = Bytes(std::move(*bytes));
    } else {
        inv.body = std::move(call["args"]);
    }
    // The callback copies all it needs, because it may run on another thread after the batch has
    // been destroyed.
    dispatch(ctx, std::move(inv), [answers, token, id = id->get<guint64>()](Outcome outcome) {
        Answers::add(answers, token, id, std::move(outcome));
    });
}

void serve_all(Context& ctx, const std::shared_ptr<Answers>& answers, guint64 token, json calls,
               GUnixFDList* fds) {
    // Parsing with exceptions off turns malformed text into a discarded value, which is not an
    // array, so a broken batch ends here.
    if (!calls.is_array())
        return;
    for (json& call : calls)
        serve(ctx, answers, token, call, fds);
}

// Returning FALSE leaves a message of another name to other handlers. A message with the right
// name but the wrong parameter type is claimed and ignored.
gboolean message_received(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), webext::calls_message) != 0)
        return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(webext::calls_format)))
        return TRUE;
    auto& channel = *static_cast<Channel*>(data);
    guint64 token = 0;
    const char *calls, *frame_uri;
    gboolean main_frame = FALSE;
    // Both strings are borrowed from the parameters and last only as long as the message, which is
    // why the large-batch path copies the text.
    g_variant_get(params, "(t&sb&s)", &token, &calls, &main_frame, &frame_uri);
    // Only the top frame of an allowed page is served; every call of another is refused.
    if (!main_frame || !navigation::may_invoke(frame_uri)) {
        json parsed = json::parse(calls, nullptr, false);
        if (parsed.is_array())
            for (json& call : parsed)
                if (call.is_object() && call["id"].is_number_unsigned())
                    Answers::add(channel.answers, token, call["id"].get<guint64>(), fail(refusal));
        return TRUE;
    }
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (std::strlen(calls) <= big_calls) {
        serve_all(channel.ctx, channel.answers, token, json::parse(calls, nullptr, false), fds);
        return TRUE;
    }
    // The list belongs to the message, so an extra reference carries it through the background
    // parse until the calls have been served.
    if (fds)
        g_object_ref(fds);
    // Only the parsing leaves the main thread; serving comes back to it. The tree sits in a
    // shared_ptr so that copying the closure does not copy the tree. A small batch that arrives
    // meanwhile may be dispatched before this one.
    channel.ctx.runtime.blocking(
        [&ctx = channel.ctx, answers = channel.answers, token, fds, text = std::string(calls)] {
            auto parsed = std::make_shared<json>(json::parse(text, nullptr, false));
            on_main_thread([&ctx, answers, token, fds, parsed] {
                serve_all(ctx, answers, token, std::move(*parsed), fds);
                if (fds)
                    g_object_unref(fds);
            });
        });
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
