#include "webext/page_calls.hpp"

#include "core/g_ref.hpp"
#include "webext/fd_passing.hpp"
#include "webext/protocol.hpp"

#include <unordered_map>
#include <utility>

namespace tovrin::webext {

namespace {

// One copy, into memory the page's heap owns: of the shared memory, and of each file
// straight from its descriptor into its place.
template <class Copy>
Result<JSCValue*> array_buffer_of(JSCContext* context, size_t size, const Copy& copy_to) {
    Ref<JSCValue> array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
    gsize length = 0;
    auto* dest = static_cast<char*>(jsc_value_typed_array_get_data(array.get(), &length));
    if (auto copied = copy_to(dest); !copied)
        return fail(copied.error());
    return jsc_value_typed_array_get_buffer(array.get());
}

Result<JSCValue*> bytes_value(JSCContext* context, GUnixFDList* fds, int memory, GVariant* spans) {
    if (g_variant_n_children(spans) == 0) {
        auto shared = shared_memory_in(fds, memory);
        if (!shared)
            return fail(shared.error());
        return array_buffer_of(context, shared->size(),
                               [&](char* dest) { return shared->copy_to(dest); });
    }
    auto files = memory_and_files_in(fds, memory, spans);
    if (!files)
        return fail(files.error());
    // The page's thread never waits for the disk: a file not in memory yet is left to the
    // window, which reads it on a thread of its own when the call is asked again.
    return array_buffer_of(context, files->size(),
                           [&](char* dest) { return files->copy_to(dest, false); });
}

// A large JSON answer, parsed by the engine straight from the shared memory it came in.
Result<JSCValue*> json_value(JSCContext* context, GUnixFDList* fds, int memory) {
    auto shared = shared_memory_in(fds, memory);
    if (!shared)
        return fail(shared.error());
    const std::string_view text = shared->view();
    if (text.empty() || text.back() != '\0')
        return fail("malformed answer");
    JSCValue* value = jsc_value_new_from_json(context, text.data());
    if (!value)
        return fail("malformed answer");
    return value;
}

// Settling kinds of the page's `receive`: a batch of answers as JSON text, one call's
// value (an ArrayBuffer or a large JSON answer), asking again, one call's failure, a part
// of one call's answer ahead of it.
enum Kind { answers_text = 0, value_of = 1, ask_again = 2, failure = 3, part_of = 4 };

void call(JSCValue* receive, Kind kind, double id, JSCValue* value) {
    Ref<JSCValue> ignored(jsc_value_function_call(receive, G_TYPE_INT, int{kind}, G_TYPE_DOUBLE, id,
                                                  JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

// One page's frames with calls under way.
class Channel {
public:
    void send(WebKitWebPage* page, Batch batch, JSCValue* receive) {
        Ref<GUnixFDList> fds(g_unix_fd_list_new());
        if (batch.body) {
            if (auto index = append_to(fds.get(), *batch.body); !index) {
                Ref<JSCValue> text(
                    jsc_value_new_string(jsc_value_get_context(receive), index.error().c_str()));
                return call(receive, failure, batch.body_id, text.get());
            }
        }
        Frame& frame = frames_[batch.token];
        if (!frame.receive)
            frame.receive.reset(JSC_VALUE(g_object_ref(receive)));
        frame.due += batch.count;
        GVariant* params = g_variant_new(calls_format, batch.token, batch.calls.c_str(),
                                         batch.main_frame, batch.frame_uri.c_str());
        webkit_web_page_send_message_to_view(
            page, webkit_user_message_new_with_fd_list(calls_message, params, fds.get()), nullptr,
            nullptr, nullptr);
    }

    void answered(WebKitUserMessage* message) {
        GVariant* params = webkit_user_message_get_parameters(message);
        if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(answers_format)))
            return;
        guint64 token = 0, id = 0;
        guint count = 0;
        const char* text = nullptr;
        gint memory = -1;
        GVariant* spans = nullptr;
        g_variant_get(params, "(tu&sti@a(tt))", &token, &count, &text, &id, &memory, &spans);
        Ref<GVariant, g_variant_unref> owned_spans(spans);
        auto found = frames_.find(token);
        if (found == frames_.end())
            return;
        JSCValue* receive = found->second.receive.get();
        JSCContext* context = jsc_value_get_context(receive);
        if (memory >= 0 && g_strcmp0(text, json_part) == 0) {
            // Parsed now, while the window is still at work on the rest.
            settle_value(receive, static_cast<double>(id),
                         json_value(context, webkit_user_message_get_fd_list(message), memory),
                         part_of);
        } else if (memory >= 0 && g_strcmp0(text, json_in_memory) == 0) {
            settle_value(receive, static_cast<double>(id),
                         json_value(context, webkit_user_message_get_fd_list(message), memory));
        } else if (memory < 0) {
            Ref<JSCValue> answers(jsc_value_new_string(context, text));
            call(receive, answers_text, 0, answers.get());
        } else {
            settle_value(
                receive, static_cast<double>(id),
                bytes_value(context, webkit_user_message_get_fd_list(message), memory, spans));
        }
        Frame& frame = found->second;
        frame.due = frame.due > count ? frame.due - count : 0;
        if (frame.due == 0)
            frames_.erase(found);
    }

private:
    struct Frame {
        Ref<JSCValue> receive;
        guint due = 0;
    };

    // `kind` is value_of, or part_of for a part; a part that cannot be read fails its call,
    // whose own answer then finds no one waiting.
    static void settle_value(JSCValue* receive, double id, Result<JSCValue*> value,
                             Kind kind = value_of) {
        JSCContext* context = jsc_value_get_context(receive);
        if (value) {
            Ref<JSCValue> owned(*value);
            return call(receive, kind, id, owned.get());
        }
        if (value.error() == platform::file_changed ||
            value.error() == platform::file_not_in_memory) {
            Ref<JSCValue> none(jsc_value_new_undefined(context));
            return call(receive, ask_again, id, none.get());
        }
        Ref<JSCValue> text(jsc_value_new_string(context, value.error().c_str()));
        call(receive, failure, id, text.get());
    }

    std::unordered_map<guint64, Frame> frames_;
};

constexpr const char* channel_key = "tovrin-calls";

Channel& channel_of(WebKitWebPage* page) {
    auto* channel = static_cast<Channel*>(g_object_get_data(G_OBJECT(page), channel_key));
    if (!channel) {
        channel = new Channel;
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

void take_answers(WebKitWebPage* page) {
    channel_of(page);
    g_signal_connect(page, "user-message-received", G_CALLBACK(message_received), nullptr);
}

void send_calls(WebKitWebPage* page, Batch batch, JSCValue* receive) {
    channel_of(page).send(page, std::move(batch), receive);
}

} // namespace tovrin::webext
