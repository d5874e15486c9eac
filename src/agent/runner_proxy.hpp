#pragma once
// The proxy the agent's own tools (git, npm, pip in the runner) are to use: the desktop's,
// written as the *_proxy variables they read, unless the user set their own.
#include <string>
#include <vector>

namespace tovrin::agent {

// `env` ("NAME=value" entries) with http_proxy, https_proxy and their upper-case forms
// from the first proxy of the resolver's answers for the service origin over http and
// over https, when `env` names no proxy of its own; and with no_proxy and NO_PROXY
// covering loopback whatever else they hold.
std::vector<std::string> with_desktop_proxy(const std::vector<std::string>& env,
                                            const std::vector<std::string>& http_answers,
                                            const std::vector<std::string>& https_answers);

// with_desktop_proxy with the resolver's answers of the moment.
void add_desktop_proxy(std::vector<std::string>& env);

} // namespace tovrin::agent
