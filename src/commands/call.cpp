/*
 * Accessors of Call that look up optional arguments, string lists and headers in the invocation it
 * holds.
 */
#include "commands/call.hpp"

#include "commands/key_check.hpp"

namespace tovrin::commands {

std::optional<std::string> Call::opt_str(const char* name) const {
    auto it = args().find(name);
    // An absent argument and an explicit null mean the same to the command body.
    if (it == args().end() || it->is_null())
        return std::nullopt;
    return it->get<std::string>();
}

std::vector<std::string> Call::strings(const char* name) const {
    return args().at(name).get<std::vector<std::string>>();
}

std::optional<std::string> Call::header(const std::string& name) const {
    return header_value(inv_.headers, name);
}

} // namespace tovrin::commands
