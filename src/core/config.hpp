#pragma once
// The static configuration, fixed at build time.
#include <string>
#include <string_view>

namespace tovrin::config {

inline constexpr std::string_view product_name = "Tovrin";
inline constexpr std::string_view version = "1.2.8";
inline constexpr std::string_view identifier = "ru.tovrin.app";
inline constexpr std::string_view install_mode = "passive";
inline constexpr std::string_view dev_origin = "http://localhost:3100";
inline constexpr std::string_view dev_root_url = "http://localhost:3100/";

std::string_view service_host();
std::string service_origin(); // "https://" + host, no trailing slash
std::string updater_endpoint();
std::string_view updater_pubkey();

} // namespace tovrin::config
