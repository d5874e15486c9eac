/*
 * Builds the menu in two steps: the hit is turned into sections in a fixed order, then these are
 * flattened into one list with separators between them. Nothing here runs a command; the items
 * only name it.
 */
#include "browser/page_menu.hpp"

#include "browser/link_hover.hpp"

namespace tovrin::browser {

namespace {

using Section = std::vector<MenuItem>;

Section link_section(const MenuHit& hit) {
    const bool outside = link_lead(hit.link, hit.dev).outside;
    return {outside ? MenuItem{MenuCommand::open_link_outside, "Открыть ссылку в браузере"}
                    : MenuItem{MenuCommand::open_link, "Открыть ссылку"},
            {MenuCommand::copy_link_address, "Копировать адрес ссылки"}};
}

Section image_section() {
    return {{MenuCommand::save_image, "Сохранить изображение как…"},
            {MenuCommand::copy_image, "Копировать изображение"},
            {MenuCommand::copy_image_address, "Копировать адрес изображения"}};
}

Section spelling_section(const MenuHit& hit) {
    Section out;
    // Two guesses give items with indices 0 and 1, then the dictionary item; the labels stay
    // empty.
    for (std::size_t i = 0; i < hit.guesses; ++i)
        out.push_back({MenuCommand::spelling_guess, "", true, i});
    out.push_back({MenuCommand::learn_spelling, "Добавить в словарь"});
    return out;
}

Section editing_section(const MenuHit& hit) {
    return {{MenuCommand::cut, "Вырезать", hit.selection},
            {MenuCommand::copy, "Копировать", hit.selection},
            {MenuCommand::paste, "Вставить"},
            {MenuCommand::remove, "Удалить", hit.selection}};
}

Section page_section(const MenuHit& hit) {
    return {{MenuCommand::back, "Назад", hit.can_go_back},
            {MenuCommand::forward, "Вперёд", hit.can_go_forward},
            {MenuCommand::reload, "Обновить"}};
}

std::vector<Section> sections(const MenuHit& hit) {
    std::vector<Section> out;
    if (!hit.link.empty())
        out.push_back(link_section(hit));
    if (!hit.image.empty())
        out.push_back(image_section());
    if (hit.editable) {
        if (hit.misspelt)
            out.push_back(spelling_section(hit));
        out.push_back(editing_section(hit));
        out.push_back({{MenuCommand::select_all, "Выделить всё"}});
    } else if (hit.selection) {
        out.push_back({{MenuCommand::copy, "Копировать"}});
    }
    // Checked before the development item is added, which would otherwise hide the page commands
    // on an empty spot.
    if (out.empty())
        out.push_back(page_section(hit));
    if (hit.dev)
        out.push_back({{MenuCommand::inspect, "Проверить элемент"}});
    return out;
}

} // namespace

std::vector<MenuItem> page_menu(const MenuHit& hit) {
    std::vector<MenuItem> out;
    for (auto& section : sections(hit)) {
        // A separator goes before each section but the first, so none stands at either end. A link
        // around an image, in development mode, gives 2 + 3 + 1 items and 2 separators: 8 entries.
        if (!out.empty())
            out.push_back({MenuCommand::separator, ""});
        out.insert(out.end(), section.begin(), section.end());
    }
    return out;
}

} // namespace tovrin::browser
