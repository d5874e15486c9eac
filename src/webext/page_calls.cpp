#include "webext/page_calls.hpp"

#include "webext/fd_passing.hpp"
#include "webext/g_ref.hpp"
#include "webext/protocol.hpp"

#include <sys/mman.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovrin::webext {

namespace {

// A large fresh buffer fills much faster in 2 MiB pages than in 4 KiB ones (fewer faults,
// each zeroing a whole page at once); the advice is only a hint to the kernel.
void prefer_huge_pages(char* data, size_t size) {
    constexpr uintptr_t huge = 2 << 20;
    if (size < 2 * huge)
        return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// One copy, into memory the page's heap owns: of the shared memory, and of each file
// straight from its descriptor into its place.
template <class Source>
Result<JSCValue*> array_buffer_of(JSCContext* context, const Source& source) {
    Ref<JSCValue> array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, source.size()));
    gsize length = 0;
    auto* dest = static_cast<char*>(jsc_value_typed_array_get_data(array.get(), &length));
    prefer_huge_pages(dest, length);
    if (auto copied = source.copy_to(dest); !copied)
        return fail(copied.error());
    return jsc_value_typed_array_get_buffer(array.get());
}

Result<JSCValue*> bytes_value(JSCContext* context, GUnixFDList* fds, int memory, GVariant* spans) {
    if (g_variant_n_children(spans) == 0) {
        auto shared = shared_memory_in(fds, memory);
        if (!shared)
            return fail(shared.error());
        return array_buffer_of(context, *shared);
    }
    auto files = memory_and_files_in(fds, memory, spans);
    if (!files)
        return fail(files.error());
    return array_buffer_of(context, *files);
}

// A call waiting for its answer, with what it takes to ask again.
struct Waiting {
    Settler settler;
    CallRequest request; // without its body
    bool files_ok;
};

// One page's calls: those of the current turn, and those sent and not yet answered.
class Channel {
public:
    explicit Channel(WebKitWebPage* page)
        : page_(page), next_id_((guint64{g_random_int()} << 32) | g_random_int()) {}
    ~Channel() {
        if (flush_)
            g_source_remove(flush_);
    }

    void queue(CallRequest request, Settler settler, bool files_ok = true) {
        const guint64 id = next_id_++;
        queued_.push_back({id, std::move(request), files_ok});
        Queued& q = queued_.back();
        CallRequest kept{q.request.command,    q.request.args,      q.request.headers,
                         q.request.main_frame, q.request.frame_uri, std::nullopt};
        waiting_.emplace(id, Waiting{std::move(settler), std::move(kept), files_ok});
        if (!flush_)
            flush_ = g_idle_add_full(G_PRIORITY_HIGH, flush_now, this, nullptr);
    }

    void answered(WebKitUserMessage* message) {
        GVariant* params = webkit_user_message_get_parameters(message);
        if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(answers_format)))
            return;
        GUnixFDList* fds = webkit_user_message_get_fd_list(message);
        Ref<GVariant, g_variant_unref> answers(g_variant_get_child_value(params, 0));
        const gsize n = g_variant_n_children(answers.get());
        for (gsize i = 0; i < n; ++i) {
            guint64 id = 0;
            gboolean ok = FALSE, binary = FALSE;
            const char* text = nullptr;
            gint memory = -1;
            GVariant* spans = nullptr;
            g_variant_get_child(answers.get(), i, "(tbb&si@a(tt))", &id, &ok, &binary, &text,
                                &memory, &spans);
            Ref<GVariant, g_variant_unref> owned_spans(spans);
            auto found = waiting_.find(id);
            if (found == waiting_.end())
                continue;
            Waiting waiting = std::move(found->second);
            waiting_.erase(found);
            settle(std::move(waiting), ok, binary, text, fds, memory, spans);
        }
    }

private:
    struct Queued {
        guint64 id;
        CallRequest request;
        bool files_ok;
    };

    static gboolean flush_now(gpointer data) {
        auto* channel = static_cast<Channel*>(data);
        channel->flush_ = 0;
        channel->send_queued();
        return G_SOURCE_REMOVE;
    }

    void send_queued() {
        GVariantBuilder calls;
        g_variant_builder_init(&calls, g_variant_type_first(G_VARIANT_TYPE(calls_format)));
        Ref<GUnixFDList> fds(g_unix_fd_list_new());
        size_t added = 0;
        for (Queued& q : queued_) {
            const CallRequest& r = q.request;
            gint body = -1;
            if (r.body) {
                auto index = append_to(fds.get(), *r.body);
                if (!index) {
                    fail_call(q.id, index.error());
                    continue;
                }
                body = *index;
            }
            g_variant_builder_add(&calls, call_format, q.id, r.command.c_str(), r.body.has_value(),
                                  r.args.c_str(), r.headers.c_str(), r.main_frame,
                                  r.frame_uri.c_str(), q.files_ok, body);
            ++added;
        }
        queued_.clear();
        if (added == 0)
            return g_variant_builder_clear(&calls);
        GVariant* params = g_variant_new(calls_format, &calls);
        webkit_web_page_send_message_to_view(
            page_, webkit_user_message_new_with_fd_list(calls_message, params, fds.get()), nullptr,
            nullptr, nullptr);
    }

    void fail_call(guint64 id, const std::string& text) {
        auto found = waiting_.find(id);
        if (found == waiting_.end())
            return;
        Waiting waiting = std::move(found->second);
        waiting_.erase(found);
        waiting.settler.reject(text);
    }

    void settle(Waiting waiting, bool ok, bool binary, const char* text, GUnixFDList* fds,
                int memory, GVariant* spans) {
        if (!ok)
            return waiting.settler.reject(text);
        if (!binary) {
            Ref<JSCValue> value(jsc_value_new_from_json(waiting.settler.context(), text));
            if (!value)
                return waiting.settler.reject("malformed answer");
            return waiting.settler.resolve(value.get());
        }
        auto value = bytes_value(waiting.settler.context(), fds, memory, spans);
        if (!value && value.error() == file_changed && waiting.files_ok)
            return queue(std::move(waiting.request), std::move(waiting.settler), false);
        if (!value)
            return waiting.settler.reject(value.error());
        Ref<JSCValue> owned(*value);
        waiting.settler.resolve(owned.get());
    }

    WebKitWebPage* page_;
    guint64 next_id_;
    std::vector<Queued> queued_;
    std::unordered_map<guint64, Waiting> waiting_;
    guint flush_ = 0;
};

constexpr const char* channel_key = "tovrin-calls";

Channel& channel_of(WebKitWebPage* page) {
    auto* channel = static_cast<Channel*>(g_object_get_data(G_OBJECT(page), channel_key));
    if (!channel) {
        channel = new Channel(page);
        g_object_set_data_full(G_OBJECT(page), channel_key, channel,
                               [](gpointer p) { delete static_cast<Channel*>(p); });
    }
    return *channel;
}

gboolean message_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), answers_message) != 0)
        return FALSE;
    channel_of(page).answered(message);
    return TRUE;
}

} // namespace

Settler::Settler(JSCContext* context, JSCValue* resolve, JSCValue* reject)
    : context_(JSC_CONTEXT(g_object_ref(context))), resolve_(JSC_VALUE(g_object_ref(resolve))),
      reject_(JSC_VALUE(g_object_ref(reject))) {}

Settler::~Settler() {
    if (context_) {
        g_object_unref(resolve_);
        g_object_unref(reject_);
        g_object_unref(context_);
    }
}

Settler::Settler(Settler&& o) noexcept
    : context_(std::exchange(o.context_, nullptr)), resolve_(std::exchange(o.resolve_, nullptr)),
      reject_(std::exchange(o.reject_, nullptr)) {}

void Settler::resolve(JSCValue* value) const {
    Ref<JSCValue> ignored(jsc_value_function_call(resolve_, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void Settler::reject(const std::string& text) const {
    Ref<JSCValue> value(jsc_value_new_string(context_, text.c_str()));
    Ref<JSCValue> ignored(
        jsc_value_function_call(reject_, JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
}

void take_answers(WebKitWebPage* page) {
    channel_of(page);
    g_signal_connect(page, "user-message-received", G_CALLBACK(message_received), nullptr);
}

void queue_call(WebKitWebPage* page, CallRequest request, Settler settler) {
    channel_of(page).queue(std::move(request), std::move(settler));
}

} // namespace tovrin::webext
