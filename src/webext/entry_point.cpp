#include "webext/entry_point.hpp"

#include "core/result.hpp"
#include "platform/shared_memory.hpp"
#include "webext/g_ref.hpp"
#include "webext/page_calls.hpp"

#include <memory>
#include <string>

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

// The call as the window gets it, or the text it is rejected with.
Result<CallRequest> call_request(JSCContext* context, WebKitFrame* frame, JSCValue* cmd,
                                 JSCValue* args, JSCValue* opts) {
    CallRequest request;
    char* command = jsc_value_to_string(cmd);
    request.command = command ? command : "";
    g_free(command);
    auto headers = headers_text(context, opts);
    if (!headers)
        return fail(headers.error());
    request.headers = std::move(*headers);
    request.frame_uri = document_address(frame);
    request.main_frame = webkit_frame_is_main_frame(frame);
    const char* data = nullptr;
    size_t size = 0;
    if (raw_bytes(args, data, size)) {
        // The one copy of a raw body: the page's bytes into sealed shared memory.
        auto memory = SharedMemory::copy_of({data, size});
        if (!memory)
            return fail(memory.error());
        request.body = std::move(*memory);
        return request;
    }
    auto body = json_text(context, args, "{}");
    if (!body)
        return fail(body.error());
    request.args = std::move(*body);
    return request;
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
    auto request = call_request(context, frame.get(), arg(0), arg(1), arg(2));
    if (!request)
        return reject_with(context, reject, request.error());
    queue_call(page.get(), std::move(*request), Settler(context, resolve, reject));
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
