#include "webext/first_use.hpp"

#include "webext/protocol.hpp"

namespace tovrin::webext {

namespace {

WebKitWebExtension* extension_ = nullptr;
bool told_ = false;

// Listens on the window in the capture phase, ahead of the page's own listeners, and
// stops at the first press of a key or a pointer button, or focus on a field, whichever
// comes first: a person who starts with the page most likely types soon.
constexpr const char* define_watch = R"JS(
(function (tell) {
  var kinds = { text: 1, search: 1 }, events = ["pointerdown", "keydown", "focusin", "input"];
  var field = function (t) {
    return !!t && (t.isContentEditable || t.localName === "textarea" ||
                   (t.localName === "input" && kinds[t.type] === 1));
  };
  var seen = function (e) {
    if (e.type === "focusin" && !field(e.target)) return;
    for (var i = 0; i < events.length; i++) removeEventListener(events[i], seen, true);
    tell();
  };
  for (var i = 0; i < events.length; i++) addEventListener(events[i], seen, true);
})
)JS";

void tell_window(gpointer) {
    if (told_ || !extension_)
        return;
    told_ = true;
    webkit_web_extension_send_message_to_context(
        extension_, webkit_user_message_new(first_use_message, nullptr), nullptr, nullptr, nullptr);
}

} // namespace

void tell_first_use_to(WebKitWebExtension* extension) {
    extension_ = extension;
}

void watch_first_use(WebKitFrame* frame, WebKitScriptWorld* world) {
    if (told_)
        return;
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) tell = jsc_value_new_function(context, nullptr, G_CALLBACK(tell_window),
                                                      nullptr, nullptr, G_TYPE_NONE, 0);
    g_autoptr(JSCValue) define = jsc_context_evaluate(context, define_watch, -1);
    g_object_unref(jsc_value_function_call(define, JSC_TYPE_VALUE, tell, G_TYPE_NONE));
    jsc_context_clear_exception(context);
}

} // namespace tovrin::webext
