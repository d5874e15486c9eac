#pragma once
// The engine keeps every typed array's bytes in one reserved range of the web process and
// zeroes a new buffer before we can touch it. Asked once for the whole range, the kernel
// backs it in 2 MiB pages: a 32 MiB answer then costs 16 faults instead of 8192, and
// copying a file into it is about ten times faster.
#include <webkit2/webkit-web-extension.h>

namespace tovrin::webext {

// Asks for 2 MiB pages in the range that holds the typed arrays of `frame`'s engine, once
// per process; a hint the kernel may ignore.
void prefer_huge_pages_for_typed_arrays(WebKitFrame* frame, WebKitScriptWorld* world);

} // namespace tovrin::webext
