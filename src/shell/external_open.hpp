#pragma once
#include <string>

namespace tovrin::shell {

// Hands the address to the desktop's default handler on a detached thread; the
// outcome is not reported.
void open_external(std::string address);

} // namespace tovrin::shell
