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
inline constexpr std::string_view ipc_scheme = "tovrin-ipc";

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

struct Decision {
    bool proceed;
    std::vector<std::string> hand_out; // addresses for the external opener, in order
};
Decision guard(const Url& url);

// The "u" values of an open-link query, form-urlencoded decoding.
std::vector<std::string> open_route_targets(std::string_view query);

// Whether a page at `page_url` with request Origin `origin` may invoke commands.
bool may_invoke(std::string_view page_url, std::string_view origin);

} // namespace tovrin::navigation
