#include "webext/entry_point.hpp"

#include "core/g_ref.hpp"
#include "core/result.hpp"
#include "platform/shared_memory.hpp"
#include "webext/page_calls.hpp"

#include <string>

namespace tovrin::webext {

namespace {

// The page's side of the channel, in the page's own engine: each call becomes text there
// (protocol.hpp), the calls of one turn go to the window together when the turn's
// microtasks run, and a batch of answers is parsed and settled there at once. What it uses
// is taken when the document starts, before any page script could replace it, and it
// touches no prototype the page could change (strings are joined with +, state lives in
// null-prototype objects), but for the concat taken at the start that joins a walk's parts,
// which reads the arrays' species and spreading as the page left them.
//   send(text, count, receive)            the calls of a turn
//   send(text, 1, receive, bytes, id)     a raw body's call
//   receive(0, 0, answers)                a JSON array of {"id", "value" | "error"}
//   receive(1, id, value)                 an ArrayBuffer or a large JSON answer
//   receive(2, id)                        ask again, the answer in shared memory alone
//   receive(3, id, failure)               the failure's text
//   receive(4, id, files)                 the first of the answer's files not yet sent
constexpr const char* define_entry_point = R"JS(
(function (send) {
  var P = Promise, S = String, stringify = JSON.stringify, parse = JSON.parse;
  var later = queueMicrotask, AB = ArrayBuffer, U8 = Uint8Array;
  var create = Object.create, apply = Reflect.apply, concat = [].concat;
  var waiting = create(null), parts = create(null), next = 1, batch = "", count = 0;
  var text = function (e) { return S(e !== null && typeof e === "object" && "message" in e ? e.message : e); };
  var isObject = function (v) { return v !== null && (typeof v === "object" || typeof v === "function"); };
  var queue = function (call) {
    if (!count) later(flush);
    batch += call;
    count++;
  };
  // The answer with the files that came ahead of it in front of its own.
  var whole = function (id, value) {
    var p = parts[id];
    if (!p) return value;
    delete parts[id];
    if (isObject(value)) {
      p[p.length++] = value.files;
      value.files = apply(concat, [], p);
    }
    return value;
  };
  var receive = function (kind, id, value) {
    if (kind === 0) {
      var answers = parse(value);
      for (var i = 0; i < answers.length; i++) {
        var answer = answers[i], w = waiting[answer.id];
        if (!w) continue;
        delete waiting[answer.id];
        if ("error" in answer) { delete parts[answer.id]; w[1](answer.error); }
        else w[0](whole(answer.id, answer.value));
      }
      return;
    }
    var w = waiting[id];
    if (!w) return;
    if (kind === 4) {
      var p = parts[id];
      if (!p) { p = parts[id] = create(null); p.length = 0; }
      p[p.length++] = value;
      return;
    }
    if (kind === 1) { delete waiting[id]; w[0](whole(id, value)); return; }
    delete parts[id];
    if (kind === 2) { queue(id + " 0 -1\n" + w[2]); return; }
    delete waiting[id];
    w[1](value);
  };
  var flush = function () {
    var b = batch, n = count;
    batch = ""; count = 0;
    if (n) send(b, n, receive);
  };
  var invoke = function (cmd, args, opts) {
    return new P(function (resolve, reject) {
      var id = next++, name, headers = "{}", body;
      try {
        name = stringify(S(cmd));
        if (isObject(opts)) {
          var h = opts.headers;
          if (isObject(h)) headers = stringify(h);
          if (headers === undefined) headers = "null";
        }
        if (args instanceof AB || args instanceof U8) {
          flush();
          waiting[id] = [resolve, reject, null];
          send(id + " 1 0\n" + name + "\n" + headers + "\n\n", 1, receive, args, id);
          return;
        }
        body = args === undefined ? "{}" : stringify(args);
        if (body === undefined) body = "null";
      } catch (e) {
        reject(text(e));
        return;
      }
      var rest = name + "\n" + headers + "\n" + body + "\n";
      waiting[id] = [resolve, reject, rest];
      queue(id + " 1 -1\n" + rest);
    });
  };
  Object.defineProperty(window, "__TOVRIN_IPC__", {
    value: Object.freeze({ invoke: invoke }),
    configurable: false,
    writable: false,
  });
})
)JS";

// Which frame a binding serves; weak, so a binding outliving its frame fails cleanly.
// Its token tells the window's answers to this frame's calls from others'.
struct Binding {
    GWeakRef page;
    GWeakRef frame;
    guint64 token;
};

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

// The address of the document the frame shows. Read in a script world of our own, where
// the page cannot redefine it; webkit_frame_get_uri keeps a refused address after the
// guard stopped a navigation.
std::string document_address(WebKitFrame* frame) {
    static WebKitScriptWorld* facts = webkit_script_world_new_with_name("tovrin-facts");
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, facts));
    Ref<JSCValue> url(jsc_context_evaluate(context.get(), "document.URL", -1));
    std::string out;
    if (url && jsc_value_is_string(url.get())) {
        g_autofree char* text = jsc_value_to_string(url.get());
        out = text ? text : "";
    }
    take_exception(context.get());
    return out;
}

// A raw body's call that cannot go: its promise is rejected with `text`.
void refuse(JSCValue* receive, JSCValue* id, const std::string& text) {
    JSCContext* context = jsc_value_get_context(receive);
    Ref<JSCValue> failure(jsc_value_new_string(context, text.c_str()));
    Ref<JSCValue> ignored(jsc_value_function_call(receive, G_TYPE_INT, 3, JSC_TYPE_VALUE, id,
                                                  JSC_TYPE_VALUE, failure.get(), G_TYPE_NONE));
}

std::string string_of(JSCValue* v) {
    g_autofree char* text = jsc_value_to_string(v);
    return text ? text : "";
}

void send(GPtrArray* args, gpointer data) {
    if (args->len < 3)
        return;
    auto* binding = static_cast<Binding*>(data);
    auto arg = [&](guint i) { return static_cast<JSCValue*>(g_ptr_array_index(args, i)); };
    Ref<WebKitWebPage> page(static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page)));
    Ref<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame)));
    Batch batch{binding->token,
                string_of(arg(0)),
                static_cast<guint>(jsc_value_to_int32(arg(1))),
                frame && webkit_frame_is_main_frame(frame.get()),
                frame ? document_address(frame.get()) : std::string(),
                std::nullopt};
    if (args->len > 4) {
        const char* data = nullptr;
        size_t size = 0;
        if (!page || !frame)
            return refuse(arg(2), arg(4), "unavailable");
        // The one copy of a raw body: the page's bytes into sealed shared memory.
        auto memory = raw_bytes(arg(3), data, size)
                          ? platform::SharedMemory::copy_of({data, size})
                          : Result<platform::SharedMemory>(fail("bytes expected"));
        if (!memory)
            return refuse(arg(2), arg(4), memory.error());
        batch.body = std::move(*memory);
        batch.body_id = jsc_value_to_double(arg(4));
    }
    // Calls of a frame or page already gone have no one to answer.
    if (page && frame)
        send_calls(page.get(), std::move(batch), arg(2));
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
    binding->token = (guint64{g_random_int()} << 32) | g_random_int();
    Ref<JSCValue> native(jsc_value_new_function_variadic(context.get(), nullptr, G_CALLBACK(send),
                                                         binding, free_binding, G_TYPE_NONE));
    Ref<JSCValue> define(jsc_context_evaluate(context.get(), define_entry_point, -1));
    Ref<JSCValue> done(
        jsc_value_function_call(define.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
    take_exception(context.get());
}

} // namespace tovrin::webext
