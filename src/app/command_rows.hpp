#pragma once
// Every feature's commands in one table: the only place that knows them all.
#include "commands/table.hpp"

#include <span>

namespace tovrin::app {

std::span<const commands::CommandEntry> command_rows();

} // namespace tovrin::app
