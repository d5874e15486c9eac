// The web-process half of the window: the page's command entry point, the last line of
// the navigation guard, and the refusal of what a frame asks for. WebKit loads it into
// every web process of the window.
#include "webext/entry_point.hpp"
#include "webext/first_use.hpp"
#include "webext/frame_permissions.hpp"
#include "webext/page_calls.hpp"
#include "webext/protocol.hpp"
#include "webext/refusal.hpp"
#include "webext/typed_array_memory.hpp"

#include <webkit2/webkit-web-extension.h>

namespace {

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
    if (world != webkit_script_world_get_default())
        return;
    if (!webkit_frame_is_main_frame(frame))
        tovrin::webext::refuse_frame_permissions(frame, world);
    tovrin::webext::install_entry_point(page, frame, world);
    tovrin::webext::prefer_huge_pages_for_typed_arrays(frame, world);
    tovrin::webext::watch_first_use(frame, world);
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
    tovrin::webext::guard_main_document(page, GPOINTER_TO_INT(data) != 0);
    tovrin::webext::take_answers(page);
}

} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                               const GVariant* user_data) {
    gboolean dev = FALSE;
    auto* init = const_cast<GVariant*>(user_data);
    if (init && g_variant_is_of_type(init, G_VARIANT_TYPE(tovrin::webext::init_format)))
        g_variant_get(init, tovrin::webext::init_format, &dev);
    tovrin::webext::tell_first_use_to(extension);
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), GINT_TO_POINTER(dev));
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(window_object_cleared), nullptr);
}
