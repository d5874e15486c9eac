/*
 * Puts the web view into a GtkOverlay with a small box of two labels at the bottom. WebKit reports
 * what is under the pointer, hover_text turns a link into an address and a note, and the box is
 * shown or hidden accordingly. The widget pointers are kept as data on the overlay, which the
 * handlers receive.
 */
#include "browser/hover_overlay.hpp"

#include "browser/link_hover.hpp"
#include "core/env.hpp"

namespace tovrin::browser {

namespace {

constexpr const char* style = ".tovrin-link-hover { padding: 2px 8px; border-radius: 0 6px 0 0; }";

struct Hover {
    GtkWidget* box;
    GtkWidget* address;
    GtkWidget* note;
};

// Valid only for an overlay from page_with_link_hover, which attaches the data.
Hover* hover_of(GtkWidget* overlay) {
    return static_cast<Hover*>(g_object_get_data(G_OBJECT(overlay), "tovrin-link-hover"));
}

void show(const Hover& h, const HoverText& text) {
    gtk_label_set_text(GTK_LABEL(h.address), text.address.c_str());
    gtk_label_set_text(GTK_LABEL(h.note), text.note.c_str());
    // A visible empty label would still cost the box its 8 pixels of spacing.
    gtk_widget_set_visible(h.note, !text.note.empty());
    gtk_widget_show(h.box);
}

void target_changed(WebKitWebView*, WebKitHitTestResult* hit, guint, GtkWidget* overlay) {
    const Hover& h = *hover_of(overlay);
    const char* link =
        webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : "";
    // Off a link the address is empty, hover_text gives nothing and the box hides.
    auto text = hover_text(link ? link : "", dev_mode());
    if (text)
        show(h, *text);
    else
        gtk_widget_hide(h.box);
}

gboolean pointer_left(GtkWidget*, GdkEventCrossing*, GtkWidget* overlay) {
    // Covers a pointer that goes from a link straight out of the view.
    gtk_widget_hide(hover_of(overlay)->box);
    // FALSE lets the view handle the event as well.
    return FALSE;
}

GtkWidget* label_new() {
    GtkWidget* label = gtk_label_new(nullptr);
    // Shortening in the middle keeps both the host and the end of a long address readable.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 90);
    gtk_widget_show(label);
    return label;
}

void add_style(GtkWidget* box) {
    g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, style, -1, nullptr);
    GtkStyleContext* context = gtk_widget_get_style_context(box);
    // The style context holds its own reference to the provider, so the local one may go at the
    // end of this function.
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(context, "osd");
    gtk_style_context_add_class(context, "tovrin-link-hover");
}

} // namespace

GtkWidget* page_with_link_hover(WebKitWebView* view) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    add_style(box);
    gtk_widget_set_halign(box, GTK_ALIGN_START);
    gtk_widget_set_valign(box, GTK_ALIGN_END);
    // Keeps a gtk_widget_show_all on the window from showing an empty box. It would not reach the
    // labels either, so label_new shows them itself.
    gtk_widget_set_no_show_all(box, TRUE);
    auto* hover = new Hover{box, label_new(), label_new()};
    gtk_style_context_add_class(gtk_widget_get_style_context(hover->note), "dim-label");
    gtk_box_pack_start(GTK_BOX(box), hover->address, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), hover->note, FALSE, FALSE, 0);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    // Lets clicks and pointer movement through to the page beneath the box.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), box, TRUE);
    // The overlay owns `hover` from here on.
    g_object_set_data_full(
        G_OBJECT(overlay), "tovrin-link-hover", hover,
        +[](gpointer p) { delete static_cast<Hover*>(p); });
    g_signal_connect_object(view, "mouse-target-changed", G_CALLBACK(target_changed), overlay,
                            static_cast<GConnectFlags>(0));
    g_signal_connect_object(view, "leave-notify-event", G_CALLBACK(pointer_left), overlay,
                            static_cast<GConnectFlags>(0));
    return overlay;
}

} // namespace tovrin::browser
