/*
 * Gives command bodies typed access to the invocation they own for the length of the call. The
 * getters do not check again: they rely on decode_args() having run against the command's row, and
 * throw when asked for an argument that is absent or of another type.
 */
#pragma once
// A decoded invocation: arguments already checked for presence and type.
#include "commands/invocation.hpp"

#include <optional>
#include <vector>

namespace tovrin::commands {

class Call {
public:
    explicit Call(Invocation inv) : inv_(std::move(inv)) {}

    const std::string& command() const { return inv_.command; }
    std::string str(const char* name) const { return args().at(name).get<std::string>(); }
    std::optional<std::string> opt_str(const char* name) const;
    std::vector<std::string> strings(const char* name) const;
    bool boolean(const char* name) const { return args().at(name).get<bool>(); }
    // The reference points into this Call and must not outlive it.
    const json& value(const char* name) const { return args().at(name); }

    bool is_raw() const { return std::holds_alternative<platform::Bytes>(inv_.body); }
    const platform::Bytes& raw() const { return std::get<platform::Bytes>(inv_.body); }
    std::optional<std::string> header(const std::string& name) const;
    bool files_may_pass() const { return inv_.files_may_pass; }
    const std::function<void(std::string)>& parts() const { return inv_.parts; }

private:
    // Throws for a raw body, so raw commands use raw() and header() instead.
    const json& args() const { return std::get<json>(inv_.body); }
    Invocation inv_;
};

} // namespace tovrin::commands
