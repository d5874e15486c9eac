#pragma once
// Native dialogs, shown on the main thread whatever thread asks.
#include "core/g_ref.hpp"
#include "platform/folder_dialog.hpp"
#include "platform/message_boxes.hpp"

#include <gtk/gtk.h>
#include <vector>

namespace tovrin::desktop {

class GtkFolderDialog : public platform::FolderDialog {
public:
    void set_parent(GtkWindow* parent) { parent_ = parent; }
    void choose_folder(const std::string& title, std::function<void(Chosen)> done) override;

private:
    struct Request;
    static void on_response(GtkNativeDialog* dialog, gint response, gpointer request);

    GtkWindow* parent_ = nullptr;
    // Shown and not answered yet: a native dialog outlives its window, so those left at
    // the end go with this, and their requests with them.
    std::vector<Ref<GtkFileChooserNative>> open_;
};

class GtkMessageBoxes : public platform::MessageBoxes {
public:
    void set_parent(GtkWindow* parent) { parent_ = parent; }
    void ask(const std::string& title, const std::string& text, const std::string& accept,
             const std::string& decline, std::function<void(bool)> answer) override;
    void warn(const std::string& title, const std::string& text) override;
    void inform(const std::string& title, const std::string& text) override;

private:
    void show(GtkMessageType type, const std::string& title, const std::string& text);

    GtkWindow* parent_ = nullptr;
};

// Runs f on the main thread, from its loop: later, even when called there.
void on_main_thread(std::function<void()> f);

} // namespace tovrin::desktop
