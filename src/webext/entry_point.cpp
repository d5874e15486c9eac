#include "webext/entry_point.hpp"

#include "core/result.hpp"
#include "platform/shared_memory.hpp"
#include "webext/fd_passing.hpp"
#include "webext/protocol.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/mman.h>

namespace tovrin::webext {

namespace {

// Promise, String and Object are taken when the document starts, before any page script
// could replace them.
constexpr const char* define_entry_point = R"JS(
(function (send) {
  var P = Promise, S = String;
  var invoke = function (cmd, args, opts) {
    return new P(function (resolve, reject) { send(S(cmd), args, opts, resolve, reject); });
  };
  Object.defineProperty(window, "__TOVRIN_IPC__", {
    value: Object.freeze({ invoke: invoke }),
    configurable: false,
    writable: false,
  });
})
)JS";

// Which frame a binding serves; weak, so a binding outliving its frame fails cleanly.
struct Binding {
    GWeakRef page;
    GWeakRef frame;
};

// One call waiting for the window's reply. `request` (the call's parameters, when its
// arguments are JSON) serves to ask again when a file changed under a one-copy read.
struct Pending {
    JSCContext* context;
    JSCValue* resolve;
    JSCValue* reject;
    GVariant* request;
    ~Pending() {
        g_object_unref(resolve);
        g_object_unref(reject);
        g_object_unref(context);
        if (request)
            g_variant_unref(request);
    }
};

template <class T, auto release> struct Unref {
    void operator()(T* p) const { release(p); }
};
template <class T, auto release = g_object_unref> using Ref = std::unique_ptr<T, Unref<T, release>>;

void settle(JSCValue* fn, JSCValue* value) {
    Ref<JSCValue> ignored(jsc_value_function_call(fn, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void reject_with(JSCContext* context, JSCValue* reject, const std::string& text) {
    Ref<JSCValue> value(jsc_value_new_string(context, text.c_str()));
    settle(reject, value.get());
}

// The pending exception's text, cleared; empty when there is none.
std::string take_exception(JSCContext* context) {
    JSCException* e = jsc_context_get_exception(context);
    if (!e)
        return {};
    std::string text = jsc_exception_get_message(e);
    jsc_context_clear_exception(context);
    return text;
}

// A Uint8Array or an ArrayBuffer travels as raw bytes.
bool raw_bytes(JSCValue* v, const char*& data, size_t& size) {
    if (jsc_value_is_array_buffer(v)) {
        data = static_cast<const char*>(jsc_value_array_buffer_get_data(v, &size));
        return true;
    }
    if (jsc_value_is_typed_array(v) && jsc_value_typed_array_get_type(v) == JSC_TYPED_ARRAY_UINT8) {
        gsize length = 0;
        data = static_cast<const char*>(jsc_value_typed_array_get_data(v, &length));
        size = length;
        return true;
    }
    return false;
}

Result<std::string> json_text(JSCContext* context, JSCValue* v, const char* if_undefined) {
    if (jsc_value_is_undefined(v))
        return std::string(if_undefined);
    char* text = jsc_value_to_json(v, 0);
    if (!text) {
        auto error = take_exception(context);
        if (!error.empty())
            return fail(error);
        return std::string("null");
    }
    std::string out = text;
    g_free(text);
    return out;
}

Result<std::string> headers_text(JSCContext* context, JSCValue* opts) {
    if (!jsc_value_is_object(opts))
        return std::string("{}");
    Ref<JSCValue> headers(jsc_value_object_get_property(opts, "headers"));
    if (auto error = take_exception(context); !error.empty())
        return fail(error);
    if (!jsc_value_is_object(headers.get()))
        return std::string("{}");
    return json_text(context, headers.get(), "{}");
}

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

Result<JSCValue*> answer_value(JSCContext* context, WebKitUserMessage* reply, bool binary,
                               const char* text, GVariant* spans) {
    if (!binary) {
        if (JSCValue* v = jsc_value_new_from_json(context, text))
            return v;
        return fail("malformed answer");
    }
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (g_variant_n_children(spans) == 0) {
        auto memory = shared_memory_in(fds);
        if (!memory)
            return fail(memory.error());
        return array_buffer_of(context, *memory);
    }
    auto files = memory_and_files_in(fds, spans);
    if (!files)
        return fail(files.error());
    return array_buffer_of(context, *files);
}

void replied(GObject* source, GAsyncResult* result, gpointer data);

// The same call again, its answer to be made in shared memory alone.
void ask_without_files(WebKitWebPage* page, std::unique_ptr<Pending> pending) {
    const char *command, *args, *headers, *uri;
    gboolean raw = FALSE, main = FALSE, files_ok = FALSE;
    g_variant_get(pending->request, "(&sb&s&sb&sb)", &command, &raw, &args, &headers, &main, &uri,
                  &files_ok);
    GVariant* params = g_variant_new(invoke_format, command, raw, args, headers, main, uri, FALSE);
    g_clear_pointer(&pending->request, g_variant_unref);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(invoke_message, params),
                                         nullptr, replied, pending.release());
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    Ref<WebKitUserMessage> reply(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
    if (!reply) {
        std::string text = error ? error->message : "no answer";
        g_clear_error(&error);
        return reject_with(pending->context, pending->reject, text);
    }
    GVariant* params = webkit_user_message_get_parameters(reply.get());
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(reply_format)))
        return reject_with(pending->context, pending->reject, "malformed answer");
    gboolean ok = FALSE, binary = FALSE;
    const char* text = nullptr;
    GVariant* spans = nullptr;
    g_variant_get(params, "(bb&s@a(tt))", &ok, &binary, &text, &spans);
    Ref<GVariant, g_variant_unref> owned_spans(spans);
    if (!ok)
        return reject_with(pending->context, pending->reject, text);
    auto value = answer_value(pending->context, reply.get(), binary, text, spans);
    if (!value && value.error() == file_changed && pending->request)
        return ask_without_files(WEBKIT_WEB_PAGE(source), std::move(pending));
    if (!value)
        return reject_with(pending->context, pending->reject, value.error());
    Ref<JSCValue> owned(*value);
    settle(pending->resolve, owned.get());
}

// The address of the document the frame shows. Read in a script world of our own, where
// the page cannot redefine it; webkit_frame_get_uri keeps a refused address after the
// guard stopped a navigation.
std::string document_address(WebKitFrame* frame) {
    static WebKitScriptWorld* facts = webkit_script_world_new_with_name("tovrin-facts");
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, facts));
    Ref<JSCValue> url(jsc_context_evaluate(context.get(), "document.URL", -1));
    std::string out;
    if (url && jsc_value_is_string(url.get())) {
        char* text = jsc_value_to_string(url.get());
        out = text ? text : "";
        g_free(text);
    }
    take_exception(context.get());
    return out;
}

// The request as a user message, or the text the call is rejected with.
Result<WebKitUserMessage*> request_message(JSCContext* context, WebKitFrame* frame, JSCValue* cmd,
                                           JSCValue* args, JSCValue* opts) {
    char* command = jsc_value_to_string(cmd);
    std::string name = command ? command : "";
    g_free(command);
    auto headers = headers_text(context, opts);
    if (!headers)
        return fail(headers.error());
    const std::string address = document_address(frame);
    const char* uri = address.c_str();
    const gboolean main = webkit_frame_is_main_frame(frame);
    const char* data = nullptr;
    size_t size = 0;
    if (raw_bytes(args, data, size)) {
        // The one copy of a raw body: the page's bytes into sealed shared memory.
        auto memory = SharedMemory::copy_of({data, size});
        if (!memory)
            return fail(memory.error());
        auto fds = fd_list_for(*memory);
        if (!fds)
            return fail(fds.error());
        GVariant* params =
            g_variant_new(invoke_format, name.c_str(), TRUE, "", headers->c_str(), main, uri, TRUE);
        WebKitUserMessage* message =
            webkit_user_message_new_with_fd_list(invoke_message, params, *fds);
        g_object_unref(*fds);
        return message;
    }
    auto body = json_text(context, args, "{}");
    if (!body)
        return fail(body.error());
    GVariant* params = g_variant_new(invoke_format, name.c_str(), FALSE, body->c_str(),
                                     headers->c_str(), main, uri, TRUE);
    return webkit_user_message_new(invoke_message, params);
}

void send(GPtrArray* args, gpointer data) {
    if (args->len < 5)
        return;
    auto* binding = static_cast<Binding*>(data);
    auto arg = [&](guint i) { return static_cast<JSCValue*>(g_ptr_array_index(args, i)); };
    JSCValue* resolve = arg(3);
    JSCValue* reject = arg(4);
    JSCContext* context = jsc_value_get_context(resolve);
    Ref<WebKitWebPage> page(static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page)));
    Ref<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame)));
    if (!page || !frame)
        return reject_with(context, reject, "unavailable");
    auto message = request_message(context, frame.get(), arg(0), arg(1), arg(2));
    if (!message)
        return reject_with(context, reject, message.error());
    // A raw body's request is not kept: its answers never carry files.
    GVariant* request = webkit_user_message_get_fd_list(*message)
                            ? nullptr
                            : g_variant_ref(webkit_user_message_get_parameters(*message));
    auto* pending =
        new Pending{JSC_CONTEXT(g_object_ref(context)), JSC_VALUE(g_object_ref(resolve)),
                    JSC_VALUE(g_object_ref(reject)), request};
    webkit_web_page_send_message_to_view(page.get(), *message, nullptr, replied, pending);
}

void free_binding(gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    g_weak_ref_clear(&binding->page);
    g_weak_ref_clear(&binding->frame);
    delete binding;
}

} // namespace

void install_entry_point(WebKitWebPage* page, WebKitFrame* frame, WebKitScriptWorld* world) {
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    auto* binding = new Binding;
    g_weak_ref_init(&binding->page, page);
    g_weak_ref_init(&binding->frame, frame);
    Ref<JSCValue> native(jsc_value_new_function_variadic(context.get(), nullptr, G_CALLBACK(send),
                                                         binding, free_binding, G_TYPE_NONE));
    Ref<JSCValue> define(jsc_context_evaluate(context.get(), define_entry_point, -1));
    Ref<JSCValue> done(
        jsc_value_function_call(define.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
    take_exception(context.get());
}

} // namespace tovrin::webext
