/*
 * Supplies the service host, which a build can replace by defining TOVRIN_SERVICE_HOST, and the
 * https origin built from it.
 */
#include "core/config.hpp"

#ifndef TOVRIN_SERVICE_HOST
#define TOVRIN_SERVICE_HOST "tovrin.ru"
#endif

namespace tovrin::config {

std::string_view service_host() {
    return TOVRIN_SERVICE_HOST;
}
std::string service_origin() {
    return "https://" + std::string(service_host());
}

} // namespace tovrin::config
