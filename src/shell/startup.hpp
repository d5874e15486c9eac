#pragma once

namespace tovrin::shell {

// The process entry: start-up, the setup step, the event loop. Returns the exit status.
int run(int argc, char** argv);

} // namespace tovrin::shell
