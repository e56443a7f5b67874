#include <string>
#include <vector>

#include "main/viewer_main.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return quillmarsh::viewer::main::viewer_main(arguments, quillmarsh::viewer::ports::stand_in_services());
}
