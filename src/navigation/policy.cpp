/*
 * Parses addresses with GLib and decides, from scheme, host and port, how each one is treated.
 * parse_url lower-cases scheme and host, which lets the later checks use plain comparisons. guard
 * answers a navigation with a flag and a list of addresses drawn from it, while may_invoke applies
 * a narrower test that accepts the exact service host but not its subdomains. refusal_address and
 * refused_address are a pair: one wraps an address in a query, the other recovers it.
 */
#include "navigation/policy.hpp"

#include "core/config.hpp"
#include "core/env.hpp"

#include <algorithm>
#include <glib.h>

namespace tovrin::navigation {

namespace {

std::string lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool ends_with_dot_host(const std::string& host, std::string_view service) {
    // With service b.c, the host a.b.c passes, while xb.c and .b.c do not. The size test also
    // keeps the index below from wrapping.
    return host.size() > service.size() + 1 && host.ends_with(service) &&
           host[host.size() - service.size() - 1] == '.';
}

bool is_dev_origin(const Url& u) {
    return u.scheme == "http" && u.host == "localhost" && u.port == 3100;
}

// application/x-www-form-urlencoded: "+" is a space, percent escapes decoded,
// invalid UTF-8 replaced.
std::string form_decode(std::string_view s) {
    std::string plus(s);
    // Done before the escapes are decoded, so an escaped plus survives: a+b%2Bc becomes "a b+c".
    std::replace(plus.begin(), plus.end(), '+', ' ');
    std::string bytes;
    for (size_t i = 0; i < plus.size(); ++i) {
        // %41 gives 4 * 16 + 1 = 65, the letter A. An incomplete or non-hex escape such as %4 or
        // %zz is kept literally.
        if (plus[i] == '%' && i + 2 < plus.size() && g_ascii_isxdigit(plus[i + 1]) &&
            g_ascii_isxdigit(plus[i + 2])) {
            bytes += static_cast<char>(g_ascii_xdigit_value(plus[i + 1]) * 16 +
                                       g_ascii_xdigit_value(plus[i + 2]));
            i += 2;
        } else {
            bytes += plus[i];
        }
    }
    // Runs on the finished bytes, since one character may span several escapes, as in %C3%A9.
    return lossy_utf8(bytes);
}

} // namespace

std::optional<Url> parse_url(std::string_view text) {
    std::string t(text);
    // The ENCODED flag leaves percent escapes in place, so an escaped & in the query cannot be
    // mistaken for a separator when it is split later.
    g_autoptr(GUri) uri = g_uri_parse(
        t.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
        nullptr);
    if (!uri)
        return std::nullopt;
    Url u;
    u.scheme = lower(g_uri_get_scheme(uri));
    // Null for addresses without an authority, such as about:blank; these get an empty host.
    const char* host = g_uri_get_host(uri);
    u.host = host ? lower(host) : "";
    u.port = g_uri_get_port(uri);
    u.path = g_uri_get_path(uri);
    const char* q = g_uri_get_query(uri);
    u.query = q ? q : "";
    // Keeps the text as given, not the normalised form; guard passes this on.
    u.text = t;
    return u;
}

std::string scheme_and_host(std::string_view address) {
    auto url = parse_url(address);
    if (!url)
        return "(unparsable address)";
    // Path, query and port are left out of the result.
    return url->host.empty() ? url->scheme + ":" : url->scheme + "://" + url->host;
}

std::string choose_page_url() {
    if (!dev_mode())
        return config::service_origin() + "/";
    // The variable counts only in dev mode and only when it starts with the dev root; otherwise
    // the root itself is used.
    if (auto v = env_text("TOVRIN_DEV_URL"); v && v->starts_with(config::dev_root_url))
        return *v;
    return std::string(config::dev_root_url);
}

bool is_own(const Url& url) {
    return is_own(url, dev_mode());
}

bool is_own(const Url& url, bool dev) {
    const std::string_view service = config::service_host();
    if (url.host == service || ends_with_dot_host(url.host, service))
        return true;
    return dev && is_dev_origin(url);
}

bool is_foreign_http(const Url& url, bool dev) {
    return (url.scheme == "http" || url.scheme == "https") && !is_own(url, dev);
}

std::vector<std::string> open_route_targets(std::string_view query) {
    std::vector<std::string> out;
    size_t start = 0;
    // Equality is allowed for a trailing &: "u=a&" comes round with start 4 and size 4, finds an
    // empty piece and stops.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string_view piece =
            query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        if (!piece.empty()) {
            // Only the first = splits, so u=a=b yields "a=b". Without one, the whole piece is the
            // name and the value is empty, so a bare u adds an empty string.
            size_t eq = piece.find('=');
            std::string name = form_decode(piece.substr(0, eq));
            std::string value =
                eq == std::string_view::npos ? "" : form_decode(piece.substr(eq + 1));
            if (name == "u")
                out.push_back(std::move(value));
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return out;
}

Decision guard(const Url& url) {
    if (is_own(url)) {
        // The open route is answered with false even though it is our own address; its decoded u
        // values become the list, in query order and with duplicates kept.
        if (url.path == "/__open")
            return {false, open_route_targets(url.query)};
        return {true, {}};
    }
    if (url.scheme == "about" || url.scheme == "blob" || url.scheme == "data" ||
        url.scheme == local_scheme)
        return {true, {}};
    return {false, {url.text}};
}

bool may_invoke(std::string_view page_url) {
    auto u = parse_url(page_url);
    if (!u)
        return false;
    if (u->scheme == local_scheme && u->host == local_host)
        return true;
    // A missing port passes whether the parser reports it as -1 or as the https default; another
    // port, such as 8443, does not.
    if (u->scheme == "https" && u->host == config::service_host() &&
        (u->port == -1 || u->port == 443))
        return true;
    return is_dev_origin(*u);
}

std::string refusal_address(std::string_view url) {
    std::string text(url);
    // With no reserved characters allowed through, &, = and % are escaped too, so the whole
    // address fits in a single u value.
    g_autofree gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    return std::string(refused_scheme) + "://localhost/?u=" + escaped;
}

std::optional<std::string> refused_address(std::string_view refusal) {
    const std::string prefix = std::string(refused_scheme) + "://localhost/?u=";
    if (!refusal.starts_with(prefix))
        return std::nullopt;
    std::string escaped(refusal.substr(prefix.size()));
    // Returns null for a malformed escape or an escaped NUL, which gives nullopt rather than a
    // partial address.
    g_autofree gchar* raw = g_uri_unescape_string(escaped.c_str(), nullptr);
    if (!raw)
        return std::nullopt;
    return std::string(raw);
}

} // namespace tovrin::navigation
