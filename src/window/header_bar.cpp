/*
 * Makes the window's title bar and fills its menu. One table of entries drives everything: for
 * each entry offered, install_app_menu adds an action, a menu item that names it and, where there
 * is one, a key that activates the same action. The callbacks share one AppMenu, attached to the
 * window and freed with it. The header bar must already be the window's titlebar when the menu is
 * installed, since the button is packed into it.
 */
#include "window/header_bar.hpp"

#include "core/config.hpp"
#include "window/about_dialog.hpp"
#include "window/folder_panel.hpp"
#include "window/shortcuts_window.hpp"

#include <memory>
#include <optional>

namespace tovrin::window {

namespace {

// What the menu's actions act on; owned by the window.
struct AppMenu {
    GtkWindow* window;
    commands::Context& ctx;
    permission::Store& permissions;
    // Filled only in builds with the self-update check, and empty otherwise.
    std::optional<update::UpdateOnDemand> update;
};

void activate_folders(GSimpleAction*, GVariant*, gpointer data) {
    auto* menu = static_cast<AppMenu*>(data);
    show_folder_panel(menu->window, menu->ctx, menu->permissions);
}

// The optional is used without a check: the same constant that leaves it empty makes offered()
// drop this entry, so the action does not exist then.
void activate_check_update(GSimpleAction*, GVariant*, gpointer data) {
    static_cast<AppMenu*>(data)->update->check_now();
}

void activate_shortcuts(GSimpleAction*, GVariant*, gpointer data) {
    show_shortcuts(static_cast<AppMenu*>(data)->window);
}

void activate_about(GSimpleAction*, GVariant*, gpointer data) {
    show_about(static_cast<AppMenu*>(data)->window);
}

struct MenuEntry {
    const char* label;
    GActionEntry action; // in the group "tovrin"
    const char* accel;   // shown in the menu and bound in the window; nullptr for none
};

// The menu shows the entries in this order. The actions take no parameter and keep no state, hence
// the nulls after each callback.
const MenuEntry entries[] = {
    {"Папки с доступом…",
     {"folders", activate_folders, nullptr, nullptr, nullptr, {}},
     "<Primary>comma"},
    {"Проверить обновления",
     {"check-update", activate_check_update, nullptr, nullptr, nullptr, {}},
     nullptr},
    {"Сочетания клавиш",
     {"shortcuts", activate_shortcuts, nullptr, nullptr, nullptr, {}},
     "<Primary>question"},
    {"О Tovrin", {"about", activate_about, nullptr, nullptr, nullptr, {}}, nullptr},
};

// Compares by action name, so the name here and the one in the table have to change together.
bool offered(const MenuEntry& e) {
    return config::self_update || std::string_view(e.action.name) != "check-update";
}

// The null parameter matches actions declared without one. TRUE marks the key as handled.
gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    auto* action = static_cast<GAction*>(data);
    g_action_activate(action, nullptr);
    return TRUE;
}

GtkWidget* menu_button(GMenuModel* model) {
    GtkWidget* button = gtk_menu_button_new();
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), model);
    gtk_button_set_image(GTK_BUTTON(button),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(button, "Меню");
    // The button shows only an icon, so a screen reader needs the name given here.
    atk_object_set_name(gtk_widget_get_accessible(button), "Меню");
    return button;
}

} // namespace

GtkWidget* header_bar_new() {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), "Tovrin");
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_widget_show(bar);
    return bar;
}

void install_app_menu(GtkWindow* window, commands::Context& ctx, permission::Store& permissions,
                      update::UpdateSetup update) {
    auto* state = new AppMenu{window, ctx, permissions, std::nullopt};
    if (config::self_update)
        state->update.emplace(ctx.runtime, std::move(update));
    // From here the window owns the state. The actions below keep a bare pointer to it.
    g_object_set_data_full(
        G_OBJECT(window), "tovrin-app-menu", state,
        +[](gpointer p) { delete static_cast<AppMenu*>(p); });

    g_autoptr(GSimpleActionGroup) group = g_simple_action_group_new();
    g_autoptr(GMenu) model = g_menu_new();
    g_autoptr(GtkAccelGroup) accels = gtk_accel_group_new();
    for (const auto& e : entries) {
        if (!offered(e))
            continue;
        g_action_map_add_action_entries(G_ACTION_MAP(group), &e.action, 1, state);
        // The group knows the action as "folders"; the menu, which looks it up from the widget,
        // needs the prefix: "tovrin.folders".
        const std::string name = std::string("tovrin.") + e.action.name;
        g_autoptr(GMenuItem) item = g_menu_item_new(e.label, name.c_str());
        if (e.accel) {
            // This attribute only displays the key beside the item; the accelerator group below is
            // what makes it work.
            g_menu_item_set_attribute(item, "accel", "s", e.accel);
            // A borrowed pointer, also kept by the key's closure. It stays valid because the
            // window holds the group once it is inserted below.
            GAction* action = g_action_map_lookup_action(G_ACTION_MAP(group), e.action.name);
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(e.accel, &key, &mods);
            gtk_accel_group_connect(accels, key, mods, GtkAccelFlags(0),
                                    g_cclosure_new(G_CALLBACK(on_accel), action, nullptr));
        }
        g_menu_append_item(model, item);
    }
    gtk_widget_insert_action_group(GTK_WIDGET(window), "tovrin", G_ACTION_GROUP(group));
    gtk_window_add_accel_group(window, accels);

    GtkWidget* button = menu_button(G_MENU_MODEL(model));
    gtk_header_bar_pack_end(GTK_HEADER_BAR(gtk_window_get_titlebar(window)), button);
    // Widgets start hidden, and the bar may already have been shown without this button.
    gtk_widget_show_all(button);
}

} // namespace tovrin::window
