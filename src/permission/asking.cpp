/*
 * Turns a page address into the origin its permission answers are filed under, once the navigation
 * policy has accepted the page.
 */
#include "permission/asking.hpp"

#include "navigation/policy.hpp"

namespace tovrin::permission {

namespace {

int default_port(const std::string& scheme) {
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    return -1;
}

std::optional<std::string> origin_of(std::string_view url) {
    auto u = navigation::parse_url(url);
    if (!u || u->host.empty())
        return std::nullopt;
    std::string origin = u->scheme + "://" + u->host;
    if (u->port != -1 && u->port != default_port(u->scheme))
        origin += ":" + std::to_string(u->port);
    return origin;
}

} // namespace

std::optional<std::string> asking_origin(std::string_view page_url) {
    if (!navigation::may_invoke(page_url))
        return std::nullopt;
    return origin_of(page_url);
}

} // namespace tovrin::permission
