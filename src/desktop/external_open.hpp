#pragma once
#include <string>
#include <vector>

namespace tovrin::desktop {

// Hands the address to the desktop's default handler off the main thread, after every
// address handed out before it; the outcome is not reported.
void open_external(std::string address);
// Several addresses from one navigation, handed out in their order.
void open_external(std::vector<std::string> addresses);

} // namespace tovrin::desktop
