/*
 * Builds the folder access dialog and keeps it in step with the folder registry and the remembered
 * site answers. Folder rows take a round trip: refresh() starts a job that reads the registry and
 * the disk off the main thread, and the result is posted back to show(), which redraws only when
 * something visible changed. Permission rows are simpler: show_permissions() rebuilds them at once
 * from the store. The panel object is held by a shared_ptr that the dialog's destroy handler
 * releases, and posted work holds weak references, so a late result finds either a live panel or
 * nothing.
 */
#include "window/folder_panel.hpp"

#include "agent/forget_folders.hpp"
#include "core/clock.hpp"
#include "desktop/external_open.hpp"
#include "desktop/gtk_dialogs.hpp"
#include "desktop/signal_connection.hpp"
#include "desktop/source_handle.hpp"
#include "folder/commands.hpp"
#include "folder/last_used.hpp"
#include "folder/registry.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace tovrin::window {

namespace {

constexpr const char* panel_title = "Папки с доступом";
constexpr const char* empty_text = "Сервис пока не получил доступ ни к одной папке.";
constexpr const char* missing_note = "папка не найдена";
constexpr const char* permissions_title = "Разрешения сайта";
constexpr const char* reset_label = "Сбросить";
constexpr const char* git_changed_note = "агент изменил настройки git: ";
constexpr const char* details_label = "Подробности";
// GTK's own response ids are negative, so a positive one cannot collide with them.
constexpr int forget_missing_response = 1;
// Runners start and folders vanish without telling the registry.
constexpr guint recheck_seconds = 2;

// One folder as the panel draws it, in plain values with no widgets, so that a worker thread can
// build it and the main thread can compare it with what is shown.
struct PanelRow {
    std::string id, name, path, status;
    bool missing = false;
    bool git_changed = false; // a sweep changed its repositories; the details show how
    uint64_t last_used = 0;   // orders the rows; each lookup moves it, so it is not shown
    // Equality means "draws the same". The two flags are left out because each also leaves its
    // note in status, and last_used because it moves with each lookup and would force a redraw
    // every time. A new order is still noticed, since the vectors are compared position by
    // position.
    bool operator==(const PanelRow& o) const {
        return id == o.id && name == o.name && path == o.path && status == o.status;
    }
};

// The rows as they stand, newest use first; looks at the disk, so off the main thread.
std::vector<PanelRow> current_rows(commands::Context& ctx) {
    // The day is taken once, so that rows built around midnight are all measured against the same
    // today.
    const auto today = folder::local_day(now_ms());
    std::vector<PanelRow> rows;
    for (const auto& [id, entry] : ctx.folders.snapshot()) {
        PanelRow row{id, folder::display_name(entry.path), entry.path,
                     folder::last_used_text(folder::local_day(entry.last_used), today)};
        // The folder is looked up on disk on each pass, because an entry can outlive the folder it
        // names.
        row.missing = !folder::folder_root(entry.path);
        // The notes are appended in a fixed order after the last use. A vanished folder with three
        // changes reads "<last use> · папка не найдена · агент изменил настройки git: 3", with the
        // runner's note between the two if it has one.
        if (row.missing)
            row.status += std::string(" · ") + missing_note;
        if (auto level = agent::runner_confinement(ctx.agent, id))
            row.status += std::string(" · ") + std::string(agent::runner_note(*level));
        if (const size_t changed = agent::git_change_count(ctx.agent, id)) {
            row.status += std::string(" · ") + git_changed_note + std::to_string(changed);
            row.git_changed = true;
        }
        row.last_used = entry.last_used;
        rows.push_back(std::move(row));
    }
    // The path breaks ties. Without it, folders with equal times could swap places between two
    // rechecks, and show() would take that for a change and rebuild the list.
    std::ranges::sort(rows, [](const PanelRow& a, const PanelRow& b) {
        return a.last_used != b.last_used ? a.last_used > b.last_used : a.path < b.path;
    });
    return rows;
}

// `style_class` may be null for a plain label. The ellipsis goes in the middle, so a long path
// keeps both its start and the folder's own name.
GtkWidget* text_label(const std::string& text, const char* style_class) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    if (style_class)
        gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
    return label;
}

// The button shows `text`; a screen reader hears which folder or answer it acts on.
GtkWidget* row_button(const char* text, const std::string& name) {
    GtkWidget* button = gtk_button_new_with_label(text);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    atk_object_set_name(gtk_widget_get_accessible(button),
                        (std::string(text) + ": " + name).c_str());
    return button;
}

// The last use and the notes are read whole: they wrap instead of losing their middle.
GtkWidget* wrapped_label(const std::string& text, const char* style_class) {
    GtkWidget* label = text_label(text, style_class);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_NONE);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // Breaking inside a word is allowed as a last resort, so one very long word in a note cannot
    // force the row wider.
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    return label;
}

// Weight is set by an attribute, not by markup, so a folder name with "&" or "<" in it shows as it
// is. The label keeps its own reference to the list, which is why ours is dropped here.
GtkWidget* bold_label(const std::string& text) {
    GtkWidget* label = text_label(text, nullptr);
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(label), bold);
    pango_attr_list_unref(bold);
    return label;
}

// A row of the panel: its lines of text, stacked, then its buttons.
GtkWidget* row_line(std::initializer_list<GtkWidget*> lines,
                    std::initializer_list<GtkWidget*> buttons, guint border) {
    GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    for (GtkWidget* line : lines)
        gtk_box_pack_start(GTK_BOX(text), line, FALSE, FALSE, 0);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(row), border);
    gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
    for (GtkWidget* button : buttons)
        gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    // The list boxes are already visible when rows are added, and new widgets start hidden, so
    // each row has to show itself.
    gtk_widget_show_all(row);
    return row;
}

// A list box wraps each widget added to it in a row of its own; destroying that wrapper destroys
// the widget inside as well.
void destroy_children(GtkWidget* container) {
    gtk_container_foreach(
        GTK_CONTAINER(container), +[](GtkWidget* w, gpointer) { gtk_widget_destroy(w); }, nullptr);
}

// Must be owned by a shared_ptr before open() is called, since weak_from_this() gives an empty
// reference otherwise and each refresh would be dropped. It runs on the main thread; only
// current_rows() runs elsewhere, and it gets the context, not the panel.
class FolderPanel : public std::enable_shared_from_this<FolderPanel> {
public:
    FolderPanel(commands::Context& ctx, permission::Store& permissions)
        : ctx_(ctx), permissions_(permissions) {}
    // The store outlives the panel and its listener holds a bare `this`, so it has to be removed
    // here. Zero means open() never got as far as registering one.
    ~FolderPanel() {
        if (permissions_listener_)
            permissions_.unlisten(permissions_listener_);
    }

    GtkWidget* dialog() const { return dialog_; }

    // The widgets come first, since everything after build() fills or shows them. The answers are
    // drawn before the dialog appears; the folder rows follow when the first disk check comes
    // back.
    void open(GtkWindow* parent) {
        build(parent);
        follow_registry();
        refresh();
        permissions_listener_ = permissions_.listen([this] { show_permissions(); });
        show_permissions();
        gtk_widget_show(dialog_);
    }

private:
    void build(GtkWindow* parent) {
        // The title and a close button show with or without a window manager.
        dialog_ = GTK_WIDGET(g_object_new(GTK_TYPE_DIALOG, "use-header-bar", TRUE, nullptr));
        gtk_window_set_title(GTK_WINDOW(dialog_), panel_title);
        gtk_window_set_transient_for(GTK_WINDOW(dialog_), parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog_), TRUE);
        gtk_window_set_default_size(GTK_WINDOW(dialog_), 620, 440);
        forget_missing_ = gtk_dialog_add_button(GTK_DIALOG(dialog_), "Забыть отсутствующие",
                                                forget_missing_response);
        response_ = desktop::connect<&FolderPanel::on_response>(dialog_, "response", this);

        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog_));
        empty_ = gtk_label_new(empty_text);
        gtk_label_set_line_wrap(GTK_LABEL(empty_), TRUE);
        gtk_widget_set_vexpand(empty_, TRUE);
        // Both the empty text and the scroller start hidden, and show() picks one of them. Until
        // the first result arrives neither is visible, so the panel does not say there are no
        // folders before it has looked.
        gtk_widget_set_no_show_all(empty_, TRUE);
        list_ = gtk_list_box_new();
        gtk_list_box_set_selection_mode(GTK_LIST_BOX(list_), GTK_SELECTION_NONE);
        scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_widget_set_vexpand(scroller_, TRUE);
        gtk_widget_set_no_show_all(scroller_, TRUE);
        gtk_container_add(GTK_CONTAINER(scroller_), list_);
        gtk_box_pack_start(GTK_BOX(area), empty_, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(area), scroller_, TRUE, TRUE, 0);
        // A show_all stops at a widget marked no_show_all and does not reach its children, so the
        // list is shown by itself and then appears together with the scroller.
        gtk_widget_show(list_);
        build_permissions(GTK_BOX(area));
    }

    void build_permissions(GtkBox* area) {
        permissions_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_container_set_border_width(GTK_CONTAINER(permissions_box_), 8);
        gtk_widget_set_no_show_all(permissions_box_, TRUE);
        GtkWidget* title = bold_label(permissions_title);
        permissions_list_ = gtk_list_box_new();
        gtk_list_box_set_selection_mode(GTK_LIST_BOX(permissions_list_), GTK_SELECTION_NONE);
        gtk_box_pack_start(GTK_BOX(permissions_box_), title, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(permissions_box_), permissions_list_, FALSE, FALSE, 0);
        gtk_widget_show(title);
        gtk_widget_show(permissions_list_);
        gtk_box_pack_end(area, permissions_box_, FALSE, FALSE, 0);
    }

    // One row per remembered answer; the section hides while there is none.
    void show_permissions() {
        destroy_children(permissions_list_);
        // These connections belonged to the buttons just destroyed. Left in place, they would pile
        // up with each change of the answers.
        permission_buttons_.clear();
        const auto& answers = permissions_.answers();
        // The outer map is keyed by site, so size() counts sites, not answers. One site with three
        // answers gives three rows without an origin; once a second site has an answer, all the
        // rows name theirs.
        for (const auto& [origin, kinds] : answers)
            for (const auto& [kind, allowed] : kinds)
                gtk_container_add(GTK_CONTAINER(permissions_list_),
                                  permission_row(origin, kind, allowed, answers.size() > 1));
        gtk_widget_set_visible(permissions_box_, !answers.empty());
    }

    GtkWidget* permission_row(const std::string& origin, permission::Kind kind, bool allowed,
                              bool show_origin) {
        GtkWidget* reset = row_button(reset_label, std::string(permission::row_name(kind)));
        // The button carries its own copy of the origin, freed with it, because the reference
        // points into the store's answers, which may change while the row is on screen.
        g_object_set_data_full(G_OBJECT(reset), "origin", g_strdup(origin.c_str()), g_free);
        // The number itself is stored in the pointer. A kind of value 0 is stored as null, which
        // reads back as 0, so no check for a missing value is needed.
        g_object_set_data(G_OBJECT(reset), "kind", GINT_TO_POINTER(static_cast<int>(kind)));
        permission_buttons_.push_back(
            desktop::connect<&FolderPanel::on_reset>(reset, "clicked", this));
        GtkWidget* text = text_label(permission::row_text(kind, allowed), nullptr);
        // Answers are kept per site; the site shows only when there are several.
        if (!show_origin)
            return row_line({text}, {reset}, 4);
        return row_line({text, text_label(origin, "dim-label")}, {reset}, 4);
    }

    void on_reset(GtkButton* button) {
        // Copied out first: the button owns the stored string, and the rebuild that forget() sets
        // off destroys the button.
        std::string origin =
            static_cast<const char*>(g_object_get_data(G_OBJECT(button), "origin"));
        auto kind = static_cast<permission::Kind>(
            GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "kind")));
        // The row goes with the change; nothing of the button is touched after it.
        permissions_.forget(origin, kind);
    }

    void follow_registry() {
        // A strong reference here would sit inside the panel's own subscription and keep the panel
        // alive for good.
        std::weak_ptr<FolderPanel> weak = weak_from_this();
        subscription_.emplace(ctx_.folders.on_change([weak] {
            // A registry change may be reported on any thread, while refresh() and its counter
            // belong to the main one. The panel may close before the posted call runs, hence the
            // second look at the weak reference.
            desktop::on_main_thread([weak] {
                if (auto panel = weak.lock())
                    panel->refresh();
            });
        }));
        // The timer holds a bare `this`, so its handle is a member and goes when the panel does.
        timer_ = desktop::every_seconds<&FolderPanel::on_timer>(recheck_seconds, this);
    }

    // Starts a disk check and returns at once; the rows arrive later through show(). Checks can
    // overlap and finish out of order, so each takes a number and only the newest may draw. If the
    // timer starts check 5 and a registry change starts check 6, the result of 5 is dropped
    // whenever it arrives.
    void refresh() {
        const uint64_t generation = ++generation_;
        std::weak_ptr<FolderPanel> weak = weak_from_this();
        // The job does not keep the panel alive, but it does use the context by reference, so the
        // context must outlive any job still running.
        ctx_.runtime.blocking([&ctx = ctx_, weak, generation] {
            auto rows = current_rows(ctx);
            desktop::on_main_thread([weak, generation, rows = std::move(rows)]() mutable {
                if (auto panel = weak.lock(); panel && panel->generation_ == generation)
                    panel->show(std::move(rows));
            });
        });
    }

    gboolean on_timer() {
        refresh();
        return G_SOURCE_CONTINUE;
    }

    // The close button and Escape both arrive as GTK_RESPONSE_DELETE_EVENT. Destroying the dialog
    // runs close_panel, which can free this object, so nothing may touch a member after that call.
    void on_response(GtkDialog*, gint response) {
        if (response == forget_missing_response)
            forget_missing();
        else if (response == GTK_RESPONSE_DELETE_EVENT)
            gtk_widget_destroy(dialog_);
    }

    // Returning early when nothing changed matters with a recheck every two seconds: a rebuild
    // destroys the buttons, and with them the keyboard focus or a click in progress. The first
    // result always draws, even an empty one, because rows_ is still nullopt.
    void show(std::vector<PanelRow> rows) {
        if (rows_ && rows == *rows_)
            return;
        const auto& shown = rows_.emplace(std::move(rows));
        destroy_children(list_);
        folder_buttons_.clear();
        for (const auto& row : shown)
            gtk_container_add(GTK_CONTAINER(list_), row_widget(row));
        gtk_widget_set_visible(empty_, shown.empty());
        gtk_widget_set_visible(scroller_, !shown.empty());
        gtk_widget_set_sensitive(forget_missing_, std::ranges::any_of(shown, &PanelRow::missing));
    }

    GtkWidget* row_widget(const PanelRow& row) {

        GtkWidget* open = row_button("Открыть", row.name);
        gtk_widget_set_sensitive(open, !row.missing);
        // This handler needs only the path, so it gets its own copy, freed together with the
        // closure, and no pointer to the panel. That is why it is not kept in folder_buttons_.
        g_signal_connect_data(
            open, "clicked", G_CALLBACK(+[](GtkButton*, gpointer path) {
                g_autoptr(GFile) file = g_file_new_for_path(static_cast<char*>(path));
                g_autofree char* uri = g_file_get_uri(file);
                desktop::open_external(uri);
            }),
            g_strdup(row.path.c_str()), +[](gpointer p, GClosure*) { g_free(p); },
            GConnectFlags(0));
        GtkWidget* forget = row_button("Забыть", row.name);
        g_object_set_data_full(G_OBJECT(forget), "folder-id", g_strdup(row.id.c_str()), g_free);
        folder_buttons_.push_back(
            desktop::connect<&FolderPanel::on_forget>(forget, "clicked", this));
        // An initializer_list whose array lives as long as this variable, so it can be handed to
        // either of the two calls below. Only one of them runs, and it puts the labels into its
        // row.
        auto lines = {bold_label(row.name), text_label(row.path, "dim-label"),
                      wrapped_label(row.status, "dim-label")};
        if (!row.git_changed)
            return row_line(lines, {open, forget}, 8);
        GtkWidget* details = row_button(details_label, row.name);
        g_object_set_data_full(G_OBJECT(details), "folder-id", g_strdup(row.id.c_str()), g_free);
        folder_buttons_.push_back(
            desktop::connect<&FolderPanel::on_details>(details, "clicked", this));
        return row_line(lines, {details, open, forget}, 8);
    }

    // What the sweeps changed, each as the log names it; seen, the row's note goes.
    void on_details(GtkButton* button) {
        std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "folder-id"));
        std::string text;
        // Taking the changes also clears them, so they are gathered in full before the message is
        // built.
        for (const auto& change : agent::take_git_changes(ctx_.agent, id))
            text += change + "\n";
        GtkWidget* shown = gtk_message_dialog_new(
            GTK_WINDOW(dialog_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
            GTK_BUTTONS_CLOSE, "%s", "Настройки git, которые изменил агент");
        // The text goes in through "%s", because a percent sign in a change would otherwise be
        // read as a format.
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(shown), "%s", text.c_str());
        g_signal_connect_swapped(shown, "response", G_CALLBACK(gtk_widget_destroy), shown);
        gtk_widget_show(shown);
        // Redraws now instead of at the next recheck. The clicked button is destroyed only when
        // the result comes back, not inside its own handler.
        refresh();
    }

    // Nothing is redrawn here: the row goes when a later refresh, set off by the registry or the
    // timer, no longer finds the folder.
    void on_forget(GtkButton* button) {
        std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "folder-id"));
        agent::forget_folders(ctx_.folders, ctx_.agent, ctx_.runtime, {id});
    }

    void forget_missing() {
        std::vector<std::string> ids;
        // Acts on the rows last shown, so what is forgotten is what the user saw marked as
        // missing. Before the first result there are none and the list stays empty.
        for (const auto& row : rows_.value_or(std::vector<PanelRow>{}))
            if (row.missing)
                ids.push_back(row.id);
        agent::forget_folders(ctx_.folders, ctx_.agent, ctx_.runtime, ids);
    }

    // Both references are borrowed and must outlive the panel.
    commands::Context& ctx_;
    permission::Store& permissions_;
    unsigned permissions_listener_ = 0;
    GtkWidget* permissions_box_ = nullptr;
    GtkWidget* permissions_list_ = nullptr;
    GtkWidget* dialog_ = nullptr;
    GtkWidget* list_ = nullptr;
    GtkWidget* scroller_ = nullptr;
    GtkWidget* empty_ = nullptr;
    GtkWidget* forget_missing_ = nullptr;
    std::optional<folder::Folders::Subscription> subscription_;
    desktop::SourceHandle timer_;
    desktop::SignalConnection response_;
    std::vector<desktop::SignalConnection> permission_buttons_,
        folder_buttons_; // of the rows shown
    // The number of the newest check started; read and changed on the main thread only.
    uint64_t generation_ = 0;
    std::optional<std::vector<PanelRow>> rows_; // nullopt until first shown
};

// The open panel's owner: it goes with the dialog, in the dialog's own destroy handler.
struct OpenPanel {
    // A bare pointer is enough: the dialog is destroyed with its parent, so close_panel runs while
    // the parent still exists.
    GtkWindow* parent;
    std::shared_ptr<FolderPanel> panel;
};

// Clearing the parent's pointer lets the next call build a new panel instead of presenting a
// destroyed dialog. Deleting the owner then drops the lasting reference to the panel.
void close_panel(GtkWidget*, gpointer data) {
    auto* open = static_cast<OpenPanel*>(data);
    g_object_set_data(G_OBJECT(open->parent), "tovrin-folder-panel", nullptr);
    delete open;
}

} // namespace

// One panel per parent window: the open dialog is remembered on the parent under a key that
// close_panel clears. The local shared_ptr keeps the panel alive through open(), then moves into
// the owner that the destroy handler frees.
void show_folder_panel(GtkWindow* parent, commands::Context& ctx, permission::Store& permissions) {
    if (auto* open = g_object_get_data(G_OBJECT(parent), "tovrin-folder-panel"))
        return gtk_window_present(GTK_WINDOW(open));
    auto panel = std::make_shared<FolderPanel>(ctx, permissions);
    panel->open(parent);
    GtkWidget* dialog = panel->dialog();
    g_object_set_data(G_OBJECT(parent), "tovrin-folder-panel", dialog);
    auto* owner = new OpenPanel{parent, std::move(panel)};
    g_signal_connect(dialog, "destroy", G_CALLBACK(close_panel), owner);
}

} // namespace tovrin::window
