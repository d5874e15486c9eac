#pragma once

namespace tovrin::app {

// The process after its command line: one instance per session, whose window a second
// launch brings to the front. Returns the exit status.
int run(int argc, char** argv);

} // namespace tovrin::app
