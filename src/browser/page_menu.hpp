#pragma once
// The page's right-click menu: which items a hit gets, with their texts.
#include <cstddef>
#include <string>
#include <vector>

namespace tovrin::browser {

enum class MenuCommand {
    separator,
    open_link,
    open_link_outside,
    copy_link_address,
    save_image,
    copy_image,
    copy_image_address,
    spelling_guess,
    learn_spelling,
    cut,
    copy,
    paste,
    remove,
    select_all,
    back,
    forward,
    reload,
    inspect,
};

// What is under the pointer, as the engine reports it.
struct MenuHit {
    std::string link;  // empty: no link
    std::string image; // empty: no image
    bool editable = false;
    bool selection = false;
    bool misspelt = false;   // the word under the pointer is not in the dictionaries
    std::size_t guesses = 0; // the engine's suggestions for it
    bool can_go_back = false;
    bool can_go_forward = false;
    bool dev = false; // development mode
};

struct MenuItem {
    MenuCommand command;
    std::string label; // empty for a separator and a suggestion (the engine names it)
    bool enabled = true;
    std::size_t guess = 0; // for a suggestion: which one
};

std::vector<MenuItem> page_menu(const MenuHit& hit);

} // namespace tovrin::browser
