/*
 * Replaces the items of WebKit's context menu with the app's own choice. On each "context-menu"
 * signal the handler saves the engine's spelling suggestions, describes what was clicked as a
 * MenuHit, empties the menu and refills it from page_menu(). Each entry becomes an engine action
 * under the app's label, a saved suggestion, or a GAction handled here. The suggestions must be
 * saved before the menu is emptied.
 */
#include "browser/context_menu.hpp"

#include "browser/download_name.hpp"
#include "browser/link_hover.hpp"
#include "browser/page_menu.hpp"
#include "core/env.hpp"
#include "core/g_ref.hpp"
#include "desktop/external_open.hpp"

#include <string>
#include <vector>

namespace tovrin::browser {

namespace {

// The engine's own items for a misspelt word; its suggestions are kept as they are.
bool is_spelling(WebKitContextMenuAction action) {
    // The no-guesses item counts too: a word can be misspelt with nothing to suggest.
    return action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS ||
           action == WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND ||
           action == WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING ||
           action == WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING;
}

// A script world of its own: the script shares the page's document but not its JavaScript globals.
constexpr const char* selection_world = "tovrin-menu";

// The engine offers suggestions for the word under the pointer but replaces, and adds to
// the dictionary, the selection, which a right-click leaves empty: the word at the caret
// is selected first.
constexpr const char* select_word = R"((() => {
  const field = document.activeElement;
  if (field instanceof HTMLTextAreaElement || field instanceof HTMLInputElement) {
    if (field.selectionStart !== field.selectionEnd)
      return;
    const text = field.value, letter = /[\p{L}\p{M}\p{Nd}'’-]/u;
    let start = field.selectionStart, end = start;
    while (start > 0 && letter.test(text[start - 1]))
      --start;
    while (end < text.length && letter.test(text[end]))
      ++end;
    if (start < end)
      field.setSelectionRange(start, end);
    return;
  }
  const selection = getSelection();
  if (selection.isCollapsed) {
    selection.modify("move", "backward", "word");
    selection.modify("extend", "forward", "word");
  }
})())";

// Owns references to the engine's suggestion items while the menu is rebuilt.
struct Guesses {
    // Kept in menu order; a spelling item's guess number is an index into this list.
    std::vector<Ref<WebKitContextMenuItem>> items;
    bool misspelt = false;
};

void collect_guesses(WebKitContextMenu* menu, Guesses& out) {
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        const auto action = webkit_context_menu_item_get_stock_action(item);
        out.misspelt = out.misspelt || is_spelling(action);
        // Only suggestions are kept as items. Each takes its own reference, so it outlives the
        // menu's when the menu is emptied.
        if (action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS)
            out.items.emplace_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    }
}

MenuHit hit_of(WebKitWebView* view, WebKitHitTestResult* hit, const Guesses& guesses) {
    MenuHit h;
    if (webkit_hit_test_result_context_is_link(hit))
        h.link = webkit_hit_test_result_get_link_uri(hit);
    if (webkit_hit_test_result_context_is_image(hit))
        h.image = webkit_hit_test_result_get_image_uri(hit);
    h.editable = webkit_hit_test_result_context_is_editable(hit);
    h.misspelt = guesses.misspelt;
    // A misspelt word in a field counts as selected even while the selection is empty, because
    // context_menu() runs the script that selects it.
    h.selection = webkit_hit_test_result_context_is_selection(hit) || (h.editable && h.misspelt);
    h.guesses = guesses.items.size();
    h.can_go_back = webkit_web_view_can_go_back(view);
    h.can_go_forward = webkit_web_view_can_go_forward(view);
    h.dev = dev_mode();
    return h;
}

// Maps commands that the engine carries out itself. Those with a handler here, such as open_link
// or reload, are taken by menu_item() before they get this far.
WebKitContextMenuAction stock_of(MenuCommand c) {
    switch (c) {
    case MenuCommand::copy_link_address:
        return WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD;
    case MenuCommand::copy_image:
        return WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD;
    case MenuCommand::copy_image_address:
        return WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD;
    case MenuCommand::learn_spelling:
        return WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING;
    case MenuCommand::cut:
        return WEBKIT_CONTEXT_MENU_ACTION_CUT;
    case MenuCommand::copy:
        return WEBKIT_CONTEXT_MENU_ACTION_COPY;
    case MenuCommand::paste:
        return WEBKIT_CONTEXT_MENU_ACTION_PASTE;
    case MenuCommand::remove:
        return WEBKIT_CONTEXT_MENU_ACTION_DELETE;
    case MenuCommand::select_all:
        return WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
    case MenuCommand::inspect:
        return WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
    default:
        return WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
    }
}

// The address arrives as the action's parameter, the string own_item() stored as the item's
// target, and the view as the signal's user data.
void open_link(GSimpleAction*, GVariant* link, gpointer view) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_variant_get_string(link, nullptr));
}

// Through the guard's own hand-off, as a click on the link would go.
void open_link_outside(GSimpleAction*, GVariant* link, gpointer) {
    desktop::open_external(link_lead(g_variant_get_string(link, nullptr), dev_mode()).addresses);
}

void go_back(GSimpleAction*, GVariant*, gpointer view) {
    webkit_web_view_go_back(WEBKIT_WEB_VIEW(view));
}

void go_forward(GSimpleAction*, GVariant*, gpointer view) {
    webkit_web_view_go_forward(WEBKIT_WEB_VIEW(view));
}

void reload(GSimpleAction*, GVariant*, gpointer view) {
    webkit_web_view_reload(WEBKIT_WEB_VIEW(view));
}

// The image goes where the user chose, past the Downloads folder's naming.
gboolean save_where_chosen(WebKitDownload* download, char*, gpointer path) {
    // The save dialog has already asked about replacing a file. Without this the download would
    // fail on an existing one.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, static_cast<const char*>(path));
    // TRUE marks the destination as decided, so handlers connected later are not asked.
    return TRUE;
}

// Suggests a file name from the last part of the address's path. For a path ending in
// /img/cat.png?w=200 that is cat.png, since the query is not part of the path. An address that
// does not parse passes an empty name to safe_download_name().
std::string image_name(const char* address) {
    g_autoptr(GUri) uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    g_autofree char* base = uri ? g_path_get_basename(g_uri_get_path(uri)) : nullptr;
    return safe_download_name(base ? base : "");
}

void save_image(GSimpleAction*, GVariant* image, gpointer view) {
    const char* address = g_variant_get_string(image, nullptr);
    auto* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    g_autoptr(GtkFileChooserNative) dialog = gtk_file_chooser_native_new(
        "Сохранить изображение", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "Сохранить", "Отмена");
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), image_name(address).c_str());
    // Blocks in a nested main loop until the user answers. Cancelling or closing the dialog ends
    // here, before any download has started.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) != GTK_RESPONSE_ACCEPT)
        return;
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // A chosen place with no local path gives null, and nothing is downloaded.
    if (!path)
        return;
    g_autoptr(WebKitDownload) download =
        webkit_web_view_download_uri(WEBKIT_WEB_VIEW(view), address);
    // The signal comes after this function has returned and freed path, so the handler gets a copy
    // of its own, which is freed together with the connection.
    g_signal_connect_data(
        download, "decide-destination", G_CALLBACK(save_where_chosen), g_strdup(path),
        +[](gpointer p, GClosure*) { g_free(p); }, static_cast<GConnectFlags>(0));
}

using Activate = void (*)(GSimpleAction*, GVariant*, gpointer);

// An item of the app's own, acting on `view`; `target`, when given, is its parameter. The
// menu keeps its items' actions by name, so each gets its own.
WebKitContextMenuItem* own_item(WebKitWebView* view, const MenuItem& item, Activate activate,
                                const std::string* target = nullptr) {
    // The counter runs on across menus, giving tovrin-menu-1, tovrin-menu-2 and so on, so a name
    // is not reused by a later menu either.
    static unsigned serial = 0;
    const std::string name = "tovrin-menu-" + std::to_string(++serial);
    // The parameter type has to agree with the target passed below: a string for both, or nothing
    // for both.
    g_autoptr(GSimpleAction) action =
        g_simple_action_new(name.c_str(), target ? G_VARIANT_TYPE_STRING : nullptr);
    g_simple_action_set_enabled(action, item.enabled);
    // Tied to the view's lifetime: once the view is gone the handler is disconnected and cannot be
    // called with a dead pointer.
    g_signal_connect_object(action, "activate", G_CALLBACK(activate), view,
                            static_cast<GConnectFlags>(0));
    return webkit_context_menu_item_new_from_gaction(G_ACTION(action), item.label.c_str(),
                                                     target ? g_variant_new_string(target->c_str())
                                                            : nullptr);
}

// One of the engine's own actions under the app's label; a disabled one is an item of
// the app's own that does nothing.
WebKitContextMenuItem* stock_item(WebKitWebView* view, const MenuItem& item) {
    // The stock constructor below takes no enabled state, so the greyed entry is made from a
    // GAction, which has one.
    if (!item.enabled)
        return own_item(
            view, item, +[](GSimpleAction*, GVariant*, gpointer) {});
    return webkit_context_menu_item_new_from_stock_action_with_label(stock_of(item.command),
                                                                     item.label.c_str());
}

// Picks how an entry is built. Link and image commands carry their address as the target, history
// and reload need only the view, and the default hands the rest to the engine.
WebKitContextMenuItem* menu_item(WebKitWebView* view, const MenuItem& item, const MenuHit& hit,
                                 const Guesses& guesses) {
    switch (item.command) {
    case MenuCommand::separator:
        return webkit_context_menu_item_new_separator();
    case MenuCommand::open_link:
        return own_item(view, item, open_link, &hit.link);
    case MenuCommand::open_link_outside:
        return own_item(view, item, open_link_outside, &hit.link);
    case MenuCommand::save_image:
        return own_item(view, item, save_image, &hit.image);
    case MenuCommand::spelling_guess:
        // The suggestion is the engine's own item, so choosing it makes the engine replace the
        // word. at() throws if the number is past the saved items.
        return WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(guesses.items.at(item.guess).get()));
    case MenuCommand::back:
        return own_item(view, item, go_back);
    case MenuCommand::forward:
        return own_item(view, item, go_forward);
    case MenuCommand::reload:
        return own_item(view, item, reload);
    default:
        return stock_item(view, item);
    }
}

gboolean context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                      WebKitHitTestResult* hit, gpointer) {
    // TRUE tells WebKit not to show a menu at all.
    if (webkit_hit_test_result_context_is_scrollbar(hit))
        return TRUE;
    Guesses guesses;
    collect_guesses(menu, guesses);
    const MenuHit h = hit_of(view, hit, guesses);
    // Runs asynchronously with its result ignored. In a text field holding "hello wrld" with the
    // caret at 8, start walks back to 6 and end forward to 10, which selects "wrld". An existing
    // selection in the field is left as it is.
    if (h.editable && h.misspelt)
        webkit_web_view_evaluate_javascript(view, select_word, -1, selection_world, nullptr,
                                            nullptr, nullptr, nullptr);
    // Comes after the suggestions and the hit are collected, as both draw on the engine's original
    // items.
    webkit_context_menu_remove_all(menu);
    for (const auto& item : page_menu(h))
        webkit_context_menu_append(menu, menu_item(view, item, h, guesses));
    // FALSE lets WebKit go on and show the same menu object with its new items.
    return FALSE;
}

} // namespace

// The handler needs no user data, as it gets the view with the signal and keeps nothing between
// menus.
void use_page_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(context_menu), nullptr);
}

} // namespace tovrin::browser
