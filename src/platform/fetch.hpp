#pragma once
// The app's own HTTP GET: every request the app makes itself (runner, tools, updates) goes
// the way the desktop's proxy settings say, follows only redirects that keep https, and
// gives up on a dead line.
#include "core/result.hpp"

#include <chrono>
#include <string>

namespace tovrin::platform {

struct Fetched {
    std::string body;
    std::string url; // where the bytes came from, after the redirects
};

struct FetchLimits {
    std::chrono::seconds connect{30}; // to the server or proxy, tunnel and TLS included
    std::chrono::seconds stall{60};   // no byte for this long ends the transfer
};

inline constexpr int max_redirects = 10;

// The whole body, or: "сеть: <description>"; "<url>: HTTP <status> <reason>" with the URL
// as asked for; or the description alone when the body could not be read to its end.
// A non-empty `progress_label` reports the transfer to the progress sink under that label.
Result<Fetched> fetch_from(const std::string& url, const std::string& progress_label = {},
                           FetchLimits limits = {});

Result<std::string> fetch_bytes(const std::string& url, const std::string& progress_label = {});

} // namespace tovrin::platform
