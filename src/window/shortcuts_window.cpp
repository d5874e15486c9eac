#include "window/shortcuts_window.hpp"

#include <span>

namespace tovrin::window {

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

constexpr Key page_keys[] = {
    {"F5 <Primary>r", "Перезагрузить страницу"},
    {"<Primary><Shift>r", "Перезагрузить без кэша"},
    {"Escape", "Остановить загрузку"},
    {"<Primary>f", "Найти на странице"},
    {"<Primary>p", "Печать"},
};
constexpr Key history_keys[] = {
    {"<Alt>Left", "Назад"},
    {"<Alt>Right", "Вперёд"},
};
constexpr Key window_keys[] = {
    {"F11", "Во весь экран"},
    {"<Primary>q <Primary>w", "Закрыть окно"},
};
constexpr Key zoom_keys[] = {
    {"<Primary>plus", "Увеличить"},
    {"<Primary>minus", "Уменьшить"},
    {"<Primary>0", "Исходный масштаб"},
};
constexpr Key app_keys[] = {
    {"<Primary>comma", "Папки с доступом"},
    {"<Primary>question", "Сочетания клавиш"},
};
constexpr Group groups[] = {
    {"Страница", page_keys}, {"Масштаб", zoom_keys},   {"История", history_keys},
    {"Окно", window_keys},   {"Приложение", app_keys},
};

constexpr const char* title = "Сочетания клавиш";

// The window heads itself with GTK's own word for shortcuts, which in Russian is not the
// menu's; its header's title is made the menu's name.
void name_as_menu(GtkWidget* window) {
    GtkWidget* header = gtk_window_get_titlebar(GTK_WINDOW(window));
    GtkWidget* custom = GTK_IS_HEADER_BAR(header)
                            ? gtk_header_bar_get_custom_title(GTK_HEADER_BAR(header))
                            : nullptr;
    GtkWidget* label =
        GTK_IS_STACK(custom) ? gtk_stack_get_child_by_name(GTK_STACK(custom), "title") : nullptr;
    if (GTK_IS_LABEL(label))
        gtk_label_set_text(GTK_LABEL(label), title);
}

} // namespace

void show_shortcuts(GtkWindow* parent) {
    auto* window =
        GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, "transient-for", parent,
                                "title", title, "destroy-with-parent", TRUE, nullptr));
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
    name_as_menu(window);
    gtk_widget_show(window);
}

} // namespace tovrin::window
