/*
 * Decides whether a link loads in the window or goes to the desktop, and words the hover text from
 * that.
 */
#include "browser/link_hover.hpp"

#include "navigation/policy.hpp"

namespace tovrin::browser {

namespace {

bool is_web(std::string_view address) {
    auto url = navigation::parse_url(address);
    return url && (url->scheme == "http" || url->scheme == "https");
}

std::string joined(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& a : addresses)
        out += (out.empty() ? "" : ", ") + a;
    return out;
}

} // namespace

LinkLead link_lead(std::string_view address, bool dev) {
    auto url = navigation::parse_url(address);
    // An address that does not parse counts as staying inside, so it is shown as it is, without a
    // note.
    if (!url)
        return {};
    if (navigation::is_own(*url, dev)) {
        if (url->path == "/__open")
            return {true, navigation::open_route_targets(url->query)};
        return {};
    }
    // These schemes stay in the window although they are not the application's own addresses.
    if (url->scheme == "about" || url->scheme == "blob" || url->scheme == "data" ||
        url->scheme == navigation::local_scheme)
        return {};
    return {true, {url->text}};
}

std::optional<HoverText> hover_text(std::string_view link, bool dev) {
    if (link.empty())
        return std::nullopt;
    auto lead = link_lead(link, dev);
    if (!lead.outside)
        return HoverText{std::string(link), ""};
    // The first address alone picks the note: an https link followed by a mailto one is announced
    // as opening in the browser.
    const bool web = !lead.addresses.empty() && is_web(lead.addresses.front());
    return HoverText{joined(lead.addresses),
                     web ? "откроется в браузере" : "откроется в другом приложении"};
}

} // namespace tovrin::browser
