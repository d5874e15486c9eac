#pragma once
// Where a link leads, and what the overlay at the bottom of the page says of it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::browser {

struct LinkLead {
    bool outside = false;               // handed to the desktop rather than loaded here
    std::vector<std::string> addresses; // what the desktop gets, in order
};

// As the navigation guard would decide a top-level navigation to `address`; the
// open-link route leads to its "u" addresses. `dev`: development mode.
LinkLead link_lead(std::string_view address, bool dev);

struct HoverText {
    std::string address;
    std::string note; // empty for a link that loads in the window
};

// For a hovered link; nothing for an empty address.
std::optional<HoverText> hover_text(std::string_view link, bool dev);

} // namespace tovrin::browser
