/*
 * Builds one GTK info bar and refills it for each message. show() replaces the text, buttons and
 * close action together, and on_response() maps GTK's response number back to the stored action.
 * Actions run from copies, since they may call show() themselves.
 */
#include "browser/alert_bar.hpp"

namespace tovrin::browser {

namespace {

constexpr const char* close_name = "Закрыть";

} // namespace

AlertBar::AlertBar()
    : bar_(GTK_WIDGET(g_object_ref_sink(gtk_info_bar_new()))), label_(gtk_label_new(nullptr)) {
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_.get()), GTK_MESSAGE_WARNING);
    gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_.get()))),
                      label_);
    gtk_widget_show(label_);
    // A gtk_widget_show_all on a parent then leaves the bar hidden until show(). It skips the
    // label as well, so the label is shown by hand above.
    gtk_widget_set_no_show_all(bar_.get(), TRUE);
    response_ = desktop::connect<&AlertBar::on_response>(bar_.get(), "response", this);
    // The close button is an icon; a screen reader hears what it does.
    if (GObject* close =
            gtk_widget_get_template_child(bar_.get(), GTK_TYPE_INFO_BAR, "close_button"))
        atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(close)), close_name);
}

void AlertBar::show(const std::string& text, std::vector<Button> buttons,
                    std::function<void()> on_close) {
    GtkWidget* actions = gtk_info_bar_get_action_area(GTK_INFO_BAR(bar_.get()));
    // The returned list is a copy, so destroying the buttons while walking it is fine; only the
    // list itself is freed afterwards.
    GList* old = gtk_container_get_children(GTK_CONTAINER(actions));
    for (GList* l = old; l; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    buttons_ = std::move(buttons);
    on_close_ = std::move(on_close);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_.get()), on_close_ != nullptr);
    // The index is the response id: two buttons answer 0 and 1. GTK's built-in responses are
    // negative and cannot collide with them.
    for (size_t i = 0; i < buttons_.size(); ++i)
        gtk_info_bar_add_button(GTK_INFO_BAR(bar_.get()), buttons_[i].label.c_str(),
                                static_cast<gint>(i));
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_widget_show(bar_.get());
}

void AlertBar::hide() {
    gtk_widget_hide(bar_.get());
}

bool AlertBar::showing() const {
    return gtk_widget_get_visible(bar_.get());
}

void AlertBar::on_response(GtkInfoBar*, gint id) {
    if (id == GTK_RESPONSE_CLOSE && on_close_) {
        auto close = on_close_;
        return close();
    }
    if (id < 0 || static_cast<size_t>(id) >= buttons_.size())
        return;
    // The action may show the bar again with other buttons.
    auto act = buttons_[static_cast<size_t>(id)].act;
    act();
}

} // namespace tovrin::browser
