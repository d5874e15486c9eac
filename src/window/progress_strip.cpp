/*
 * Shows running downloads as rows at the bottom of the window. Strip receives reports from any
 * thread and posts each one to the main thread, where the private methods do the work, so the rows
 * and the box need no lock. A row is found by its download's id: open_row adds it, update_row or
 * step_row moves its bar, and close_row or show_saved ends it, at once or after a delay. The box
 * is visible only while it has rows.
 */
#include "window/progress_strip.hpp"

#include "core/progress.hpp"
#include "desktop/gtk_dialogs.hpp"
#include "desktop/show_in_folder.hpp"

#include <map>

namespace tovrin::window {

namespace {

constexpr guint failure_seconds = 6;
constexpr guint saved_seconds = 8;
constexpr const char* show_label = "Показать в папке";

// A failed download reads in the theme's error colour until its row goes.
constexpr const char* strip_css = "#tovrin-progress progressbar.failed text,"
                                  "#tovrin-progress progressbar.failed progress {"
                                  " color: @error_color; background-color: @error_color; }"
                                  "#tovrin-progress progressbar.failed text {"
                                  " background-color: transparent; }";

// Reports come from download threads; every widget change happens on the main thread.
class Strip final : public ProgressSink {
public:
    void attach(GtkWidget* box) {
        box_ = box;
        // The strip is never freed, so neither this handler nor a row's timer outlives it.
        g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             static_cast<Strip*>(self)->detach();
                         }),
                         this);
        set_progress_sink(this);
    }

    // The label is copied into the posted call, since the caller's string may be gone by the time
    // it runs. The other reports do the same with theirs.
    void started(uint64_t id, const std::string& label) override {
        desktop::on_main_thread([this, id, label] { open_row(id, label); });
    }
    void advanced(uint64_t id, uint64_t received, std::optional<uint64_t> total) override {
        desktop::on_main_thread([this, id, received, total] { update_row(id, received, total); });
    }
    void stepped(uint64_t id, unsigned percent) override {
        desktop::on_main_thread([this, id, percent] { step_row(id, percent); });
    }
    void finished(uint64_t id, const std::string& error) override {
        desktop::on_main_thread([this, id, error] { close_row(id, error); });
    }
    void saved(uint64_t id, const std::filesystem::path& file) override {
        desktop::on_main_thread([this, id, file] { show_saved(id, file); });
    }

private:
    // A line holds the bar, or once a file is saved, its name and a button to show it.
    struct Row {
        GtkWidget* line;
        // Null once the file is saved. The methods below take that as "this row is done" and
        // ignore further reports for it.
        GtkWidget* bar;
        std::string label;
    };

    // The row widgets go with the box, so their pointers are dropped without destroying them
    // again. Later reports and timers then find no row, and open_row stops at the null box.
    void detach() {
        box_ = nullptr;
        rows_.clear();
    }

    // The same text becomes the accessible name, so a screen reader gets the progress too.
    static void show_text(GtkWidget* bar, const std::string& text) {
        gtk_progress_bar_set_text(GTK_PROGRESS_BAR(bar), text.c_str());
        atk_object_set_name(gtk_widget_get_accessible(bar), text.c_str());
    }

    void open_row(uint64_t id, const std::string& label) {
        if (!box_)
            return;
        GtkWidget* bar = gtk_progress_bar_new();
        gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar), TRUE);
        gtk_progress_bar_set_ellipsize(GTK_PROGRESS_BAR(bar), PANGO_ELLIPSIZE_END);
        show_text(bar, label);
        GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_box_pack_start(GTK_BOX(line), bar, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(box_), line, FALSE, FALSE, 0);
        gtk_widget_show_all(line);
        // The box hides itself when its last row goes, so each new row has to show it again.
        gtk_widget_show(box_);
        rows_[id] = {line, bar, label};
    }

    void update_row(uint64_t id, uint64_t received, std::optional<uint64_t> total) {
        auto it = rows_.find(id);
        if (it == rows_.end() || !it->second.bar)
            return;
        GtkProgressBar* bar = GTK_PROGRESS_BAR(it->second.bar);
        // 30 of 120 bytes gives 0.25, and 150 of 120 is held at 1.0. With no total, or a total of
        // 0, there is nothing to divide by and the bar only pulses.
        if (total && *total > 0)
            gtk_progress_bar_set_fraction(
                bar, std::min(1.0, static_cast<double>(received) / static_cast<double>(*total)));
        else
            gtk_progress_bar_pulse(bar);
        show_text(it->second.bar, progress_text(it->second.label, received, total));
    }

    void step_row(uint64_t id, unsigned percent) {
        auto it = rows_.find(id);
        if (it == rows_.end() || !it->second.bar)
            return;
        GtkProgressBar* bar = GTK_PROGRESS_BAR(it->second.bar);
        // 45 gives 0.45. Anything above 100 is treated as progress of unknown extent and pulses.
        if (percent <= 100)
            gtk_progress_bar_set_fraction(bar, percent / 100.0);
        else
            gtk_progress_bar_pulse(bar);
        show_text(it->second.bar, progress_percent_text(it->second.label, percent));
    }

    // An empty error means success and removes the row at once, unless saved() came first: the bar
    // is null then, and the saved line stays for its own time. In the opposite order saved() finds
    // no row and shows nothing.
    void close_row(uint64_t id, const std::string& error) {
        auto it = rows_.find(id);
        if (it == rows_.end() || !it->second.bar)
            return;
        if (error.empty())
            return remove_row(id);
        show_text(it->second.bar, progress_failure_text(it->second.label, error));
        gtk_style_context_add_class(gtk_widget_get_style_context(it->second.bar), "failed");
        remove_later(id, failure_seconds);
    }

    void show_saved(uint64_t id, const std::filesystem::path& file) {
        auto it = rows_.find(id);
        if (it == rows_.end() || !it->second.bar)
            return;
        // The bar makes way for the name and button in the same line. The pointer is cleared right
        // after, because a late report would otherwise reach a destroyed widget.
        gtk_widget_destroy(it->second.bar);
        it->second.bar = nullptr;
        const std::string text = "Файл «" + file.filename().string() + "» загружен";
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        GtkWidget* button = gtk_button_new_with_label(show_label);
        // The label shows only the file name; the button needs the whole path, so it owns a copy
        // that is deleted with it.
        g_object_set_data_full(
            G_OBJECT(button), "file", new std::filesystem::path(file),
            +[](gpointer p) { delete static_cast<std::filesystem::path*>(p); });
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer) {
                             desktop::show_in_folder(*static_cast<std::filesystem::path*>(
                                 g_object_get_data(G_OBJECT(b), "file")));
                         }),
                         nullptr);
        gtk_box_pack_start(GTK_BOX(it->second.line), label, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(it->second.line), button, FALSE, FALSE, 0);
        gtk_widget_show_all(it->second.line);
        remove_later(id, saved_seconds);
    }

    // Keeps the id, not the row, and looks it up again when the time comes: the row may have gone
    // with the window by then. The small record is freed when the timer is removed.
    void remove_later(uint64_t id, guint seconds) {
        struct Later {
            Strip* strip;
            uint64_t id;
        };
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, seconds,
            +[](gpointer data) -> gboolean {
                auto* later = static_cast<Later*>(data);
                later->strip->remove_row(later->id);
                return G_SOURCE_REMOVE;
            },
            new Later{this, id}, +[](gpointer data) { delete static_cast<Later*>(data); });
    }

    void remove_row(uint64_t id) {
        auto it = rows_.find(id);
        if (it == rows_.end())
            return;
        gtk_widget_destroy(it->second.line);
        rows_.erase(it);
        // An empty box would still take up its border, so it is hidden with the last row.
        if (rows_.empty() && box_)
            gtk_widget_hide(box_);
    }

    GtkWidget* box_ = nullptr;
    std::map<uint64_t, Row> rows_;
};

} // namespace

GtkWidget* progress_strip_new() {
    // Download threads may report until the process exits, so the sink is never freed.
    static auto* strip = new Strip;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    // The style rules select by this name, so the two have to match.
    gtk_widget_set_name(box, "tovrin-progress");
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    // The window shows its whole content with show_all, which would otherwise reveal an empty
    // strip.
    gtk_widget_set_no_show_all(box, TRUE);
    g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, strip_css, -1, nullptr);
    // The provider applies to the whole screen, which keeps its own reference; the name in the
    // selectors confines the rules to this strip.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    strip->attach(box);
    return box;
}

} // namespace tovrin::window
