#include "shell/startup.hpp"

int main(int argc, char** argv) {
    return tovrin::shell::run(argc, argv);
}
