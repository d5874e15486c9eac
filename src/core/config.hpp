#pragma once
// The static configuration, fixed at build time.
#include <string>
#include <string_view>

#ifndef TOVRIN_SELF_UPDATE
#define TOVRIN_SELF_UPDATE 1
#endif

namespace tovrin::config {

inline constexpr std::string_view product_name = "Tovrin";
// TOVRIN_VERSION of the build.
extern const std::string_view version;
inline constexpr std::string_view identifier = "ru.tovrin.app";
inline constexpr std::string_view dev_origin = "http://localhost:3100";
inline constexpr std::string_view dev_root_url = "http://localhost:3100/";
// Off in builds for a package manager, which then owns updates of the executable.
inline constexpr bool self_update = TOVRIN_SELF_UPDATE;

std::string_view service_host();
std::string service_origin(); // "https://" + host, no trailing slash
std::string updater_endpoint();
std::string_view updater_pubkey();

} // namespace tovrin::config
