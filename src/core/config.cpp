#include "core/config.hpp"

#ifndef TOVRIN_SERVICE_HOST
#define TOVRIN_SERVICE_HOST "tovrin.ru"
#endif
#ifndef TOVRIN_UPDATER_PUBKEY
#define TOVRIN_UPDATER_PUBKEY ""
#endif

namespace tovrin::config {

std::string_view service_host() {
    return TOVRIN_SERVICE_HOST;
}
std::string service_origin() {
    return "https://" + std::string(service_host());
}
std::string updater_endpoint() {
    return service_origin() + "/dl/latest.json";
}
std::string_view updater_pubkey() {
    return TOVRIN_UPDATER_PUBKEY;
}

} // namespace tovrin::config
