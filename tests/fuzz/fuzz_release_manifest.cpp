#include "update/release.hpp"
#include "update/version.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    // The packaged build's list holds every target the source build tries, and more.
    auto release =
        tovrin::update::parse_release(body, "1.2.8", tovrin::update::release_targets(true));
    if (!release || !*release)
        return 0;
    // Only a strictly newer release with a place to fetch it and a signature is offered.
    const auto& r = **release;
    auto order = tovrin::update::compare_versions(r.version, "1.2.8");
    if (!order || *order <= 0 || r.url.empty() || r.signature.empty())
        __builtin_trap();
    return 0;
}
