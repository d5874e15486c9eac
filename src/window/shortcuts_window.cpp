/*
 * Fills a GtkShortcutsWindow from constant tables, nested as window, section, group and shortcut.
 * The tables only describe keys and bind none, so a key changed where it is handled must be
 * changed here too.
 */
#include "window/shortcuts_window.hpp"

#include <span>

namespace tovrin::shell {

namespace {

struct Key {
    const char* accelerator;
    const char* title;
};

// keys is a view over one of the arrays below, which live for the whole program.
struct Group {
    const char* title;
    std::span<const Key> keys;
};

// A space separates alternatives, so the first entry shows both F5 and Ctrl+R for one action.
constexpr Key page_keys[] = {
    {"F5 <Primary>r", "Перезагрузить страницу"},
    {"<Primary><Shift>r", "Перезагрузить без кэша"},
    {"Escape", "Остановить загрузку"},
    {"<Primary>f", "Найти на странице"},
    {"<Primary>p", "Печать"},
};
constexpr Key zoom_keys[] = {
    {"<Primary>plus", "Увеличить"},
    {"<Primary>minus", "Уменьшить"},
    {"<Primary>0", "Исходный масштаб"},
};
// These two repeat the accelerators in the menu table of header_bar.cpp.
constexpr Key app_keys[] = {
    {"<Primary>comma", "Папки с доступом"},
    {"<Primary>question", "Сочетания клавиш"},
};
constexpr Group groups[] = {
    {"Страница", page_keys},
    {"Масштаб", zoom_keys},
    {"Приложение", app_keys},
};

} // namespace

// Each call builds a new modal window that closes with its parent. Children are created with
// visible set, because the final gtk_widget_show reveals only the window itself.
void show_shortcuts(GtkWindow* parent) {
    auto* window =
        GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, "transient-for", parent,
                                "title", "Сочетания клавиш", "destroy-with-parent", TRUE, nullptr));
    auto* section = GTK_WIDGET(
        g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "main", "visible", TRUE, nullptr));
    for (const auto& g : groups) {
        auto* group = GTK_WIDGET(
            g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title", g.title, "visible", TRUE, nullptr));
        for (const auto& k : g.keys)
            gtk_container_add(
                GTK_CONTAINER(group),
                GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "accelerator", k.accelerator,
                                        "title", k.title, "visible", TRUE, nullptr)));
        gtk_container_add(GTK_CONTAINER(section), group);
    }
    gtk_container_add(GTK_CONTAINER(window), section);
    gtk_widget_show(window);
}

} // namespace tovrin::shell
