/*
 * Shows GTK dialogs from any thread by posting their creation to the main loop through
 * on_main_thread(). A question or folder choice carries a heap request holding the caller's
 * callback, owned by the dialog's "response" handler and freed with it. The response handlers
 * therefore move the callback out, get rid of the dialog, and call back last. The dialog objects
 * must still exist when a posted call runs, as it uses their `this`.
 */
#include "desktop/gtk_dialogs.hpp"

namespace tovrin::desktop {

namespace {

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

struct AskRequest {
    std::function<void(bool)> answer;
};

constexpr int accept_response = 1;

void ask_response(GtkDialog* dialog, gint response, gpointer data) {
    // Destroying the dialog frees the request, so the callback is moved out first.
    auto answer = std::move(static_cast<AskRequest*>(data)->answer);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // True for the accept button alone: the decline button answers 2 and closing the window gives
    // a negative response, both of which mean false.
    answer(response == accept_response);
}

// A request lives as long as its dialog's handler, so a dialog that goes unanswered frees
// it too.
template <typename Request>
void connect_request(gpointer dialog, GCallback response, Request* request) {
    g_signal_connect_data(
        dialog, "response", response, request,
        +[](gpointer p, GClosure*) { delete static_cast<Request*>(p); },
        static_cast<GConnectFlags>(0));
}

} // namespace

struct GtkFolderDialog::Request {
    GtkFolderDialog* owner;
    std::function<void(Chosen)> done;
};

void GtkFolderDialog::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<Request*>(data);
    auto done = std::move(request->done);
    // A cancelled choice is a success with an empty optional, distinct from the error below.
    Chosen chosen = std::optional<std::filesystem::path>{};
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        // g_file_get_path gives null for a location without a local path, such as some network
        // folders.
        g_autofree char* path = file ? g_file_get_path(file) : nullptr;
        if (path)
            chosen = std::optional<std::filesystem::path>(path);
        else
            chosen = fail("the chosen folder is not a local folder");
    }
    // Dropping the dialog frees the request with its handler: `done` was taken out first.
    std::erase_if(request->owner->open_,
                  [dialog](const auto& d) { return GTK_NATIVE_DIALOG(d.get()) == dialog; });
    done(std::move(chosen));
}

void on_main_thread(std::function<void()> f) {
    // The source owns the heap copy: run_posted calls it once, then GLib passes it to free_posted
    // when the source goes. The default priority keeps it from waiting behind idle work such as
    // redraws.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(f)),
                    free_posted);
}

void GtkFolderDialog::choose_folder(const std::string& title, std::function<void(Chosen)> done) {
    on_main_thread([this, title, done = std::move(done)]() mutable {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Выбрать", "_Отмена");
        // Takes over the reference that the constructor function returned; on_response drops it by
        // erasing the entry.
        open_.emplace_back(dialog);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        connect_request(dialog, G_CALLBACK(on_response), new Request{this, std::move(done)});
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

void GtkMessageBoxes::ask(const std::string& title, const std::string& text,
                          const std::string& accept, const std::string& decline,
                          std::function<void(bool)> answer) {
    // Copies the strings, since the caller's may be gone when this runs. `parent_` is read only
    // then, so a parent set in between counts.
    on_main_thread([=, this]() {
        // "%s" keeps percent signs in the text from being read as a format. If the parent's end
        // destroys the dialog, no response comes and `answer` is not called.
        GtkWidget* dialog =
            gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                   GTK_BUTTONS_NONE, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), decline.c_str(), 2);
        gtk_dialog_add_button(GTK_DIALOG(dialog), accept.c_str(), accept_response);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), accept_response);
        connect_request(dialog, G_CALLBACK(ask_response), new AskRequest{answer});
        gtk_widget_show(dialog);
    });
}

void GtkMessageBoxes::warn(const std::string& title, const std::string& text) {
    show(GTK_MESSAGE_WARNING, title, text);
}

void GtkMessageBoxes::inform(const std::string& title, const std::string& text) {
    show(GTK_MESSAGE_INFO, title, text);
}

void GtkMessageBoxes::show(GtkMessageType type, const std::string& title, const std::string& text) {
    on_main_thread([=, this]() {
        GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                                   GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        // Any response, closing included, destroys the box; there is no request to free.
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(dialog);
    });
}

} // namespace tovrin::desktop
