/*
 * Reads the command line, then runs the application unless that gave an exit status.
 */
#include "app/application.hpp"
#include "app/command_line.hpp"

int main(int argc, char** argv) {
    if (auto status = tovrin::app::read_command_line(argc, argv))
        return *status;
    return tovrin::app::run(argc, argv);
}
