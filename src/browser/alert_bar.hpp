#pragma once
#include "core/g_ref.hpp"
#include "desktop/signal_connection.hpp"

#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace tovrin::browser {

// A native bar above the page: one line of text and a few buttons.
class AlertBar {
public:
    struct Button {
        std::string label;
        std::function<void()> act;
    };

    AlertBar();
    AlertBar(const AlertBar&) = delete;
    AlertBar& operator=(const AlertBar&) = delete;

    GtkWidget* widget() const { return bar_.get(); }
    // With `on_close`, the bar also has a close button that runs it.
    void show(const std::string& text, std::vector<Button> buttons,
              std::function<void()> on_close = {});
    void hide();
    bool showing() const;

private:
    void on_response(GtkInfoBar*, gint id);

    Ref<GtkWidget> bar_; // held past its parent, which may go first
    GtkWidget* label_;
    std::vector<Button> buttons_;
    std::function<void()> on_close_;
    desktop::SignalConnection response_;
};

} // namespace tovrin::browser
