#include "browser/page_print.hpp"

namespace tovrin::browser {

void print_page(GtkWindow* parent, WebKitWebView* view) {
    g_autoptr(WebKitPrintOperation) print = webkit_print_operation_new(view);
    if (webkit_print_operation_run_dialog(print, parent) != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
        return;
    // The operation lives until the job is handed to the printer or fails.
    g_signal_connect(g_steal_pointer(&print), "finished",
                     G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }),
                     nullptr);
}

} // namespace tovrin::browser
