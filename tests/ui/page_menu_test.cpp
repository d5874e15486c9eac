/*
 * Checks the context menu that page_menu builds from a MenuHit, the description of what lies under
 * the pointer. Small helpers build the hits, and shown() flattens the resulting items into
 * strings, so that each case compares order, labels, separators and disabled state in one go. The
 * items depend on link, image, selection, editable field, spelling and development mode, and some
 * of these combine.
 */
#include "browser/page_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tovrin::browser::MenuHit;
using tovrin::browser::page_menu;

namespace {

// The menu as "label" lines; "-" a separator, "~" a disabled item, "?N" suggestion N.
std::vector<std::string> shown(const MenuHit& hit) {
    std::vector<std::string> out;
    for (const auto& item : page_menu(hit)) {
        if (item.command == tovrin::browser::MenuCommand::separator)
            out.emplace_back("-");
        else if (item.command == tovrin::browser::MenuCommand::spelling_guess)
            out.push_back("?" + std::to_string(item.guess));
        else
            out.push_back((item.enabled ? "" : "~") + item.label);
    }
    return out;
}

// The address alone decides between the two labels for opening a link: own pages open in the app,
// others in the browser.
MenuHit link(std::string address) {
    MenuHit h;
    h.link = std::move(address);
    return h;
}

// `guesses` is a count, so 2 gives the items "?0" and "?1".
MenuHit field(bool selection, bool misspelt, std::size_t guesses) {
    MenuHit h;
    h.editable = true;
    h.selection = selection;
    h.misspelt = misspelt;
    h.guesses = guesses;
    return h;
}

// Takes the hit by value and returns the changed copy, so it can wrap any other helper.
MenuHit dev(MenuHit h) {
    h.dev = true;
    return h;
}

struct Case {
    const char* what;
    MenuHit hit;
    std::vector<std::string> expected;
};

} // namespace

TEST(PageMenu, GivesEachHitItsItems) {
    // Only the step back is set, so the forward item stays disabled.
    MenuHit page_with_history;
    page_with_history.can_go_back = true;
    MenuHit image;
    image.image = "https://tovrin.ru/a.png";
    // Both addresses are set, so the link's items come first, then a separator, then the image's.
    MenuHit linked_image = link("https://tovrin.ru/x");
    linked_image.image = "https://tovrin.ru/a.png";
    // Not editable, so a selection offers copying and nothing else.
    MenuHit selected_text;
    selected_text.selection = true;
    // The page's own items appear only when the hit holds nothing more specific. In a field, cut,
    // copy and delete stay in the menu without a selection but are disabled, while paste and
    // select all remain enabled. A misspelt word puts its suggestions and the dictionary item on
    // top, and the dictionary item is there even with no suggestions. Development mode adds a
    // separator and the inspect item at the end of whatever the menu already has.
    const Case cases[] = {
        {"the page, first in its history", {}, {"~Назад", "~Вперёд", "Обновить"}},
        {"the page, with a step back", page_with_history, {"Назад", "~Вперёд", "Обновить"}},
        {"an own link",
         link("https://tovrin.ru/tasks"),
         {"Открыть ссылку", "Копировать адрес ссылки"}},
        {"a foreign link",
         link("https://example.com/"),
         {"Открыть ссылку в браузере", "Копировать адрес ссылки"}},
        {"the open-link route leaves the app",
         link("https://tovrin.ru/__open?u=https%3A%2F%2Fexample.com%2F"),
         {"Открыть ссылку в браузере", "Копировать адрес ссылки"}},
        {"a mail link",
         link("mailto:a@b.ru"),
         {"Открыть ссылку в браузере", "Копировать адрес ссылки"}},
        {"an image",
         image,
         {"Сохранить изображение как…", "Копировать изображение", "Копировать адрес изображения"}},
        {"an image in a link",
         linked_image,
         {"Открыть ссылку", "Копировать адрес ссылки", "-", "Сохранить изображение как…",
          "Копировать изображение", "Копировать адрес изображения"}},
        {"selected text", selected_text, {"Копировать"}},
        {"an empty field",
         field(false, false, 0),
         {"~Вырезать", "~Копировать", "Вставить", "~Удалить", "-", "Выделить всё"}},
        {"a correct word, selected",
         field(true, false, 0),
         {"Вырезать", "Копировать", "Вставить", "Удалить", "-", "Выделить всё"}},
        {"a misspelt word with two suggestions",
         field(true, true, 2),
         {"?0", "?1", "Добавить в словарь", "-", "Вырезать", "Копировать", "Вставить", "Удалить",
          "-", "Выделить всё"}},
        {"a misspelt word without suggestions",
         field(true, true, 0),
         {"Добавить в словарь", "-", "Вырезать", "Копировать", "Вставить", "Удалить", "-",
          "Выделить всё"}},
        {"the page in development mode",
         dev({}),
         {"~Назад", "~Вперёд", "Обновить", "-", "Проверить элемент"}},
        {"the development origin is own there",
         dev(link("http://localhost:3100/x")),
         {"Открыть ссылку", "Копировать адрес ссылки", "-", "Проверить элемент"}},
        {"but not outside development mode",
         link("http://localhost:3100/x"),
         {"Открыть ссылку в браузере", "Копировать адрес ссылки"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.hit), c.expected) << c.what;
}
