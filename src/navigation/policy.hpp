#pragma once
// Where the window may go, which pages may call commands, and the open-link route.
// Pure functions of URL texts and the environment; no window needed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::navigation {

// The shell's local content: tovrin://localhost/
inline constexpr std::string_view local_scheme = "tovrin";
inline constexpr std::string_view local_host = "localhost";
// A main-document request the web process refused is rewritten to this scheme, which
// fails the load without an error page; the address travels in "u".
inline constexpr std::string_view refused_scheme = "tovrin-refused";

struct Url {
    std::string scheme; // lower case
    std::string host;   // lower case; empty when none
    int port = -1;      // -1 when not written
    std::string path;
    std::string query; // without "?"
    std::string text;  // the whole URL as parsed
};

std::optional<Url> parse_url(std::string_view text);

// What a log may say of an address: "scheme://host", or "scheme:" without a host.
// Paths, queries and user information can hold tokens and are left out.
std::string scheme_and_host(std::string_view address);

// The service origin's root, or in development mode the development origin
// (or TOVRIN_DEV_URL when it begins with it).
std::string choose_page_url();

bool is_own(const Url& url);
// The same, with development mode given rather than read from the environment.
bool is_own(const Url& url, bool dev);

// An http(s) address that is not own: the window must not go there.
bool is_foreign_http(const Url& url, bool dev);

struct Decision {
    bool proceed;
    std::vector<std::string> hand_out; // addresses for the external opener, in order
};
Decision guard(const Url& url);

// The "u" values of an open-link query, form-urlencoded decoding.
std::vector<std::string> open_route_targets(std::string_view query);

// Whether the top frame of the main view, showing `page_url`, may invoke commands.
bool may_invoke(std::string_view page_url);

// The refusal address that carries `url`, and the address carried by a refusal address.
std::string refusal_address(std::string_view url);
std::optional<std::string> refused_address(std::string_view refusal);

} // namespace tovrin::navigation
