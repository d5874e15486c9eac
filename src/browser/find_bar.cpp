/*
 * Builds a GtkSearchBar and ties it to the web view's find controller. Typing starts a search and
 * a count, Enter and the arrow buttons step through the matches, and the controller's signals
 * write the result into the label. The handlers of the bar and its children share a Parts struct
 * that lives as long as the bar. The controller belongs to the view and may outlive the bar, so
 * its handlers are tied to the bar's lifetime instead.
 */
#include "browser/find_bar.hpp"

#include <string>

namespace tovrin::browser {

namespace {

// Used for both the search and the count, so that the two agree on what a match is.
constexpr guint find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// The widgets the handlers need, owned by the bar.
struct Parts {
    // No reference is taken: the view must still exist when a handler uses it.
    WebKitWebView* view;
    GtkWidget* entry;
    GtkWidget* count;
};

// Works only for a bar made by find_bar_new, which attaches the data; for another widget the
// pointer would be null.
Parts& parts_of(GtkWidget* bar) {
    return *static_cast<Parts*>(g_object_get_data(G_OBJECT(bar), "tovrin-find"));
}

WebKitFindController* finder(const Parts& p) {
    return webkit_web_view_get_find_controller(p.view);
}

void set_count(const Parts& p, const std::string& text) {
    gtk_label_set_text(GTK_LABEL(p.count), text.c_str());
}

void search(GtkSearchEntry*, Parts* p) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(p->entry));
    if (!text || !*text) {
        // An emptied entry ends the search, which removes the highlights left by the previous
        // text.
        webkit_find_controller_search_finish(finder(*p));
        return set_count(*p, "");
    }
    webkit_find_controller_search(finder(*p), text, find_options, G_MAXUINT);
    // The number arrives later, through "counted-matches".
    webkit_find_controller_count_matches(finder(*p), text, find_options, G_MAXUINT);
}

void next(GtkWidget*, Parts* p) {
    webkit_find_controller_search_next(finder(*p));
}

void previous(GtkWidget*, Parts* p) {
    webkit_find_controller_search_previous(finder(*p));
}

void counted(WebKitFindController*, guint count, GtkWidget* bar) {
    // Zero gives the same words as not_found, so it does not matter which of the two signals comes
    // last.
    set_count(parts_of(bar), count ? "Совпадений: " + std::to_string(count) : "Не найдено");
}

void not_found(WebKitFindController*, GtkWidget* bar) {
    set_count(parts_of(bar), "Не найдено");
}

// Hiding the bar clears the highlights and gives the keyboard back to the page.
void mode_changed(GtkSearchBar* bar, GParamSpec*, Parts* p) {
    // The notification comes on opening as well, and there is nothing to clear then.
    if (gtk_search_bar_get_search_mode(bar))
        return;
    webkit_find_controller_search_finish(finder(*p));
    set_count(*p, "");
    gtk_widget_grab_focus(GTK_WIDGET(p->view));
}

GtkWidget* icon_button(const char* icon, const char* name) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, name);
    // The button shows only an icon, so a screen reader needs the name given here.
    atk_object_set_name(gtk_widget_get_accessible(button), name);
    return button;
}

} // namespace

GtkWidget* find_bar_new(WebKitWebView* view) {
    GtkWidget* bar = gtk_search_bar_new();
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar), TRUE);
    GtkWidget* entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Найти на странице");
    atk_object_set_name(gtk_widget_get_accessible(entry), "Найти на странице");
    // Narrower when the window is: the bar must not hold it wider than its minimum.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 10);
    gtk_entry_set_max_width_chars(GTK_ENTRY(entry), 28);
    GtkWidget* up = icon_button("go-up-symbolic", "Предыдущее совпадение");
    GtkWidget* down = icon_button("go-down-symbolic", "Следующее совпадение");
    GtkWidget* count = gtk_label_new("");
    gtk_label_set_width_chars(GTK_LABEL(count), 6);
    // Together with the ellipsis this keeps a long count from widening the bar.
    gtk_label_set_max_width_chars(GTK_LABEL(count), 16);
    gtk_label_set_ellipsize(GTK_LABEL(count), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(count), 0);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), up, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), down, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), count, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(bar), row);
    // Needed because the entry sits inside a box and is not the bar's direct child.
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar), GTK_ENTRY(entry));

    auto* p = new Parts{view, entry, count};
    // From here the bar owns `p` and deletes it when its data is cleared.
    g_object_set_data_full(
        G_OBJECT(bar), "tovrin-find", p, +[](gpointer data) { delete static_cast<Parts*>(data); });
    // The bar's children go in its destruction, before the bar is finalized and `p` with it.
    g_signal_connect(entry, "search-changed", G_CALLBACK(search), p);
    g_signal_connect(entry, "activate", G_CALLBACK(next), p);
    // GtkSearchEntry emits this and "previous-match" from its own key bindings.
    g_signal_connect(entry, "next-match", G_CALLBACK(next), p);
    g_signal_connect(entry, "previous-match", G_CALLBACK(previous), p);
    g_signal_connect(down, "clicked", G_CALLBACK(next), p);
    g_signal_connect(up, "clicked", G_CALLBACK(previous), p);
    g_signal_connect(bar, "notify::search-mode-enabled", G_CALLBACK(mode_changed), p);
    WebKitFindController* fc = webkit_web_view_get_find_controller(view);
    // The connection ends with the bar, so a late count cannot reach a destroyed widget.
    g_signal_connect_object(fc, "counted-matches", G_CALLBACK(counted), bar, G_CONNECT_DEFAULT);
    g_signal_connect_object(fc, "failed-to-find-text", G_CALLBACK(not_found), bar,
                            G_CONNECT_DEFAULT);
    // Makes the children visible, but the bar keeps them folded away until search mode is on.
    gtk_widget_show_all(bar);
    return bar;
}

void find_bar_open(GtkWidget* bar) {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar), TRUE);
    Parts& p = parts_of(bar);
    gtk_widget_grab_focus(p.entry);
    // With the old text selected, typing replaces it; on a bar already open this only returns the
    // focus.
    gtk_editable_select_region(GTK_EDITABLE(p.entry), 0, -1);
}

bool find_bar_is_open(GtkWidget* bar) {
    return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar));
}

void find_bar_close(GtkWidget* bar) {
    // The clearing itself is done by mode_changed, as it is when the user closes the bar.
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar), FALSE);
}

} // namespace tovrin::browser
