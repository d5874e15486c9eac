#include "page/page_channel.hpp"

#include "commands/table.hpp"
#include "core/json.hpp"
#include "desktop/gtk_dialogs.hpp"
#include "navigation/policy.hpp"
#include "webext/fd_passing.hpp"
#include "webext/protocol.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tovrin::page {

namespace {

constexpr const char* refusal = "this page may not call Tovrin commands";

// Answers on their way to a frame of the page: those finished before the main loop gets
// to them go in one message, in the order they finished; a binary answer goes alone, after
// those before it. Those finished while the window takes a batch of calls go as soon as it
// has taken them all, with no turn of the main loop in between. Completions come from any
// thread.
class Answers {
public:
    explicit Answers(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
    ~Answers() { g_weak_ref_clear(&view_); }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    static void add(const std::shared_ptr<Answers>& self, guint64 generation, guint64 token,
                    guint64 id, commands::Outcome outcome, bool part = false) {
        std::lock_guard hold(self->lock_);
        self->ready_.push_back({generation, token, id, std::move(outcome), part});
        if (self->scheduled_ || self->holding_)
            return;
        self->scheduled_ = true;
        g_idle_add_full(G_PRIORITY_HIGH, send_ready, new std::shared_ptr<Answers>(self),
                        [](gpointer p) { delete static_cast<std::shared_ptr<Answers>*>(p); });
    }

    // On the main thread. Calls of a web process that has ended are answered into nothing:
    // a message sent to a view without a process would go to the next one.
    guint64 generation() const { return generation_; }
    void process_ended() { ++generation_; }

    // On the main thread, around the taking of a batch.
    void hold() {
        std::lock_guard hold(lock_);
        holding_ = true;
    }
    void release() {
        std::vector<Ready> ready;
        {
            std::lock_guard hold(lock_);
            holding_ = false;
            ready.swap(ready_);
        }
        if (g_autoptr(WebKitWebView) view = WEBKIT_WEB_VIEW(g_weak_ref_get(&view_)))
            send(view, ready, generation_);
    }

private:
    struct Ready {
        guint64 generation;
        guint64 token;
        guint64 id;
        commands::Outcome outcome;
        bool part; // a part of the call's answer, ahead of it
    };

    static gboolean send_ready(gpointer data) {
        auto& self = *static_cast<std::shared_ptr<Answers>*>(data);
        std::vector<Ready> ready;
        {
            std::lock_guard hold(self->lock_);
            ready.swap(self->ready_);
            self->scheduled_ = false;
        }
        if (g_autoptr(WebKitWebView) view = WEBKIT_WEB_VIEW(g_weak_ref_get(&self->view_)))
            send(view, ready, self->generation_);
        return G_SOURCE_REMOVE;
    }

    // A JSON answer larger than this goes alone, in shared memory: the engine parses it
    // straight from there, and the message stays small.
    static constexpr size_t alone = size_t{64} * 1024;

    static void send(WebKitWebView* view, const std::vector<Ready>& ready, guint64 generation) {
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
            if (r.generation != generation)
                continue;
            if (r.part) {
                send_text();
                send_in_memory(view, r.token, r.id, r.outcome->data, webext::json_part, 0);
                continue;
            }
            if (r.outcome && r.outcome->binary) {
                send_text();
                send_bytes(view, r.token, r.id, r.outcome->bytes);
                continue;
            }
            if (r.outcome && r.outcome->data.size() > alone) {
                send_text();
                send_in_memory(view, r.token, r.id, r.outcome->data, webext::json_in_memory, 1);
                continue;
            }
            if (count > 0 && r.token != token)
                send_text();
            token = r.token;
            text += count++ ? ",{\"id\":" : "[{\"id\":";
            text += std::to_string(r.id);
            if (r.outcome)
                text += ",\"value\":" + r.outcome->data + "}";
            else
                text += ",\"error\":" + compact(json(r.outcome.error())) + "}";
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

    // `count` is 0 for a failed part: the call's own answer still comes, and is the one
    // that counts.
    static void send_failure(WebKitWebView* view, guint64 token, guint64 id,
                             const std::string& error, guint count = 1) {
        std::string text =
            "[{\"id\":" + std::to_string(id) + ",\"error\":" + compact(json(error)) + "}]";
        post(view,
             g_variant_new(webext::answers_format, token, count, text.c_str(), guint64{0}, -1,
                           nullptr),
             nullptr);
    }

    // A large JSON answer (`count` 1) or a part of one (`count` 0), as protocol.hpp says.
    static void send_in_memory(WebKitWebView* view, guint64 token, guint64 id,
                               const std::string& text, const char* kind, guint count) {
        auto memory = platform::SharedMemory::copy_of({text.c_str(), text.size() + 1});
        g_autoptr(GUnixFDList) fds = g_unix_fd_list_new();
        Result<int> index = memory ? webext::append_to(fds, *memory) : fail(memory.error());
        if (index)
            post(view,
                 g_variant_new(webext::answers_format, token, count, kind, id, *index, nullptr),
                 fds);
        else
            send_failure(view, token, id, index.error(), count);
    }

    static void send_bytes(WebKitWebView* view, guint64 token, guint64 id,
                           const platform::Bytes& bytes) {
        g_autoptr(GUnixFDList) fds = g_unix_fd_list_new();
        const platform::MemoryAndFiles* files = bytes.memory_and_files();
        Result<int> index = files ? webext::append_to(fds, *files) : fail("");
        Result<platform::SharedMemory> copy;
        if (!files) {
            // An answer made as a string (none is today) is copied into shared memory once.
            const platform::SharedMemory* memory = bytes.shared();
            if (!memory) {
                copy = platform::SharedMemory::copy_of(bytes.view());
                memory = copy ? &*copy : nullptr;
            }
            index = memory ? webext::append_to(fds, *memory) : fail(copy.error());
        }
        if (index)
            post(view,
                 g_variant_new("(tusti@a(tt))", token, 1u, "", id, *index, webext::spans_of(files)),
                 fds);
        else
            send_failure(view, token, id, index.error());
    }

    GWeakRef view_;
    std::mutex lock_;
    std::vector<Ready> ready_;
    bool scheduled_ = false;
    bool holding_ = false;
    guint64 generation_ = 0;
};

commands::Headers decode_headers(std::string_view text) {
    commands::Headers out;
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

json parse_arguments(std::string_view text) {
    json parsed = json::parse(text, nullptr, false);
    return parsed.is_discarded() ? json(nullptr) : std::move(parsed);
}

// One call of a batch, as protocol.hpp lays it out.
struct CallText {
    guint64 id = 0;
    bool files_ok = true;
    int body = -1;
    std::string_view command, headers, args;
};

// The calls of a batch text, in order; a call whose first line is not readable ends it.
std::vector<CallText> split_calls(std::string_view text) {
    std::vector<CallText> out;
    auto line = [&text]() -> std::optional<std::string_view> {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view l = text.substr(0, end);
        text.remove_prefix(end + 1);
        return l;
    };
    while (!text.empty()) {
        auto head = line();
        auto command = line();
        auto headers = line();
        auto args = line();
        if (!args)
            break;
        CallText call;
        int files = 1;
        unsigned long long id = 0;
        if (std::sscanf(std::string(*head).c_str(), "%llu %d %d", &id, &files, &call.body) != 3)
            break;
        call.id = id;
        call.files_ok = files != 0;
        call.command = *command;
        call.headers = *headers;
        call.args = *args;
        out.push_back(call);
    }
    return out;
}

// Calls larger than this are parsed off the main thread.
constexpr size_t big_calls = size_t{64} * 1024;

struct Channel {
    commands::Context& ctx;
    std::shared_ptr<Answers> answers;
};

// A call parsed, its body, if raw, taken from `fds`.
Result<commands::Invocation> invocation(const CallText& call, GUnixFDList* fds) {
    commands::Invocation inv;
    json command = json::parse(call.command, nullptr, false);
    inv.command = command.is_string() ? command.get<std::string>() : "";
    inv.headers = decode_headers(call.headers);
    inv.files_may_pass = call.files_ok;
    if (call.body < 0) {
        inv.body = parse_arguments(call.args);
        return inv;
    }
    auto bytes = webext::shared_memory_in(fds, call.body);
    if (!bytes)
        return fail(bytes.error());
    inv.body = platform::Bytes(std::move(*bytes));
    return inv;
}

struct Parsed {
    guint64 id;
    Result<commands::Invocation> inv;
};

std::vector<Parsed> parse_calls(std::string_view text, GUnixFDList* fds) {
    std::vector<Parsed> out;
    for (const CallText& call : split_calls(text))
        out.push_back({call.id, invocation(call, fds)});
    return out;
}

void serve_all(commands::Context& ctx, const std::shared_ptr<Answers>& answers, guint64 generation,
               guint64 token, std::vector<Parsed> calls) {
    answers->hold();
    for (Parsed& call : calls) {
        if (!call.inv) {
            Answers::add(answers, generation, token, call.id, fail(call.inv.error()));
            continue;
        }
        call.inv->parts = [answers, generation, token, id = call.id](std::string part) {
            Answers::add(answers, generation, token, id,
                         commands::Reply::json_text(std::move(part)), true);
        };
        commands::dispatch(ctx, std::move(*call.inv),
                           [answers, generation, token, id = call.id](commands::Outcome outcome) {
                               Answers::add(answers, generation, token, id, std::move(outcome));
                           });
    }
    answers->release();
}

gboolean message_received(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), webext::calls_message) != 0)
        return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(webext::calls_format)))
        return TRUE;
    auto& channel = *static_cast<Channel*>(data);
    const guint64 generation = channel.answers->generation();
    guint64 token = 0;
    const char *calls, *frame_uri;
    gboolean main_frame = FALSE;
    g_variant_get(params, "(t&sb&s)", &token, &calls, &main_frame, &frame_uri);
    // Only the top frame of an allowed page is served; every call of another is refused.
    if (!main_frame || !navigation::may_invoke(frame_uri)) {
        for (const CallText& call : split_calls(calls))
            Answers::add(channel.answers, generation, token, call.id, fail(refusal));
        return TRUE;
    }
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (std::strlen(calls) <= big_calls) {
        serve_all(channel.ctx, channel.answers, generation, token, parse_calls(calls, fds));
        return TRUE;
    }
    // The descriptors are held until the raw bodies are taken from them.
    channel.ctx.runtime.blocking([&ctx = channel.ctx, answers = channel.answers, generation, token,
                                  parsed = std::make_shared<std::vector<Parsed>>(),
                                  text = std::string(calls),
                                  fds = fds ? G_UNIX_FD_LIST(g_object_ref(fds)) : nullptr] {
        g_autoptr(GUnixFDList) held = fds;
        *parsed = parse_calls(text, held);
        desktop::on_main_thread([&ctx, answers, generation, token, parsed] {
            serve_all(ctx, answers, generation, token, std::move(*parsed));
        });
    });
    return TRUE;
}

void process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<Channel*>(data)->answers->process_ended();
}

} // namespace

void serve_page_channel(WebKitWebView* main_view, commands::Context& ctx) {
    auto* channel = new Channel{ctx, std::make_shared<Answers>(main_view)};
    // Both handlers are the view's; the channel goes with the second, at the view's disposal.
    g_signal_connect(main_view, "web-process-terminated", G_CALLBACK(process_ended), channel);
    g_signal_connect_data(
        main_view, "user-message-received", G_CALLBACK(message_received), channel,
        [](gpointer p, GClosure*) { delete static_cast<Channel*>(p); }, GConnectFlags(0));
}

} // namespace tovrin::page
