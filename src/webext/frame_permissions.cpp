#include "webext/frame_permissions.hpp"

#include "core/g_ref.hpp"

namespace tovrin::webext {

namespace {

// Every way of asking, replaced on its prototype with one that answers "no" as the
// engine's refusal does; neither writable nor configurable, so the frame cannot put the
// original back. A nested frame gets the same when its own window is made.
constexpr const char* refuse_requests = R"JS(
(function () {
  function fix(target, name, value) {
    if (target && name in target)
      Object.defineProperty(target, name, { value: value, writable: false, configurable: false });
  }
  function fixGetter(target, name, get) {
    if (target && name in target)
      Object.defineProperty(target, name, { get: get, configurable: false });
  }
  function notAllowed() {
    return Promise.reject(new DOMException("The request is not allowed in a frame.", "NotAllowedError"));
  }
  if (typeof Notification === "function") {
    fix(Notification, "requestPermission", function (callback) {
      if (typeof callback === "function") setTimeout(callback, 0, "denied");
      return Promise.resolve("denied");
    });
    fixGetter(Notification, "permission", function () { return "denied"; });
  }
  function denied(error) {
    if (typeof error === "function")
      setTimeout(error, 0, { code: 1, message: "User denied Geolocation", PERMISSION_DENIED: 1,
                             POSITION_UNAVAILABLE: 2, TIMEOUT: 3 });
    return 0;
  }
  if (typeof Geolocation === "function") {
    fix(Geolocation.prototype, "getCurrentPosition", function (ok, error) { denied(error); });
    fix(Geolocation.prototype, "watchPosition", function (ok, error) { return denied(error); });
  }
  if (typeof MediaDevices === "function") {
    fix(MediaDevices.prototype, "getUserMedia", notAllowed);
    fix(MediaDevices.prototype, "getDisplayMedia", notAllowed);
  }
  if (typeof Clipboard === "function") {
    fix(Clipboard.prototype, "read", notAllowed);
    fix(Clipboard.prototype, "readText", notAllowed);
  }
})();
)JS";

} // namespace

void refuse_frame_permissions(WebKitFrame* frame, WebKitScriptWorld* world) {
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    Ref<JSCValue> done(jsc_context_evaluate(context.get(), refuse_requests, -1));
    jsc_context_clear_exception(context.get());
}

} // namespace tovrin::webext
