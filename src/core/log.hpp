#pragma once
// Key events for support, through GLib's structured logging under the domain "Tovrin":
// to the journal when stderr is connected to it, else to stderr. Info lines show with
// G_MESSAGES_DEBUG=Tovrin; warnings always. Never log the launch key, file contents,
// request bodies or answers.
#include <string>

namespace tovrin::log {

void info(const std::string& message);
void warning(const std::string& message);

} // namespace tovrin::log
