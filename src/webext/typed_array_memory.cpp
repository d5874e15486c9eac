/*
 * Finds the range that holds typed arrays by creating one and looking its address up in the
 * process's own memory map, then advises the kernel about the whole range.
 */
#include "webext/typed_array_memory.hpp"

#include "core/g_ref.hpp"
#include "platform/memory_map.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/mman.h>

namespace tovrin::webext {

void prefer_huge_pages_for_typed_arrays(WebKitFrame* frame, WebKitScriptWorld* world) {
    static std::once_flag once;
    std::call_once(once, [frame, world] {
        Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
        Ref<JSCValue> probe(
            jsc_value_new_typed_array(context.get(), JSC_TYPED_ARRAY_UINT8, gsize{64} * 1024));
        gsize length = 0;
        const auto at =
            reinterpret_cast<uintptr_t>(jsc_value_typed_array_get_data(probe.get(), &length));
        // Read after the probe is made, so that the mapping holding its bytes is listed.
        std::ifstream file("/proc/self/maps");
        std::stringstream maps;
        maps << file.rdbuf();
        // Without a matching range nothing is asked, and later frames do not try again.
        if (auto range = platform::anonymous_run_around(maps.str(), at))
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the range is read as numbers from maps
            ::madvise(reinterpret_cast<void*>(range->begin), range->end - range->begin,
                      MADV_HUGEPAGE);
    });
}

} // namespace tovrin::webext
