#pragma once
#include <webkit2/webkit2.h>

namespace tovrin::page {

// Web processes run in WebKit's bubblewrap sandbox, which shows them the system and
// little of the user's files. Where bubblewrap cannot make its namespaces here, they run
// without it, and a warning says so. Before the first web process starts.
// Waits for the probe, which probe_sandbox_early starts on a thread of its own so that it
// runs while GTK starts.
void probe_sandbox_early();
void sandbox_web_processes(WebKitWebContext* web);

} // namespace tovrin::page
