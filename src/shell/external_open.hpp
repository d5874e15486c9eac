#pragma once
#include <string>
#include <vector>

namespace tovrin::shell {

// Hands the address to the desktop's default handler on a detached thread; the
// outcome is not reported.
void open_external(std::string address);
// Several addresses from one navigation, handed out in their order on one thread.
void open_external(std::vector<std::string> addresses);

} // namespace tovrin::shell
