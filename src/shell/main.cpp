/*
 * Lets the command line end the process with its own status before start-up begins.
 */
#include "shell/command_line.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
    if (auto status = tovrin::shell::read_command_line(argc, argv))
        return *status;
    return tovrin::shell::run(argc, argv);
}
