#pragma once
// The command line: --help and --version, and GTK's own options. Nothing else.
#include <optional>

namespace tovrin::app {

// Reads the options, removing them from argv. Returns the exit status when the process
// should end here: 0 after --version, 2 after an unknown option. --help prints and exits 0.
std::optional<int> read_command_line(int& argc, char**& argv);

} // namespace tovrin::app
