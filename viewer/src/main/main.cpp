#include <string>
#include <vector>

#include "main/services.hpp"
#include "main/viewer_main.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return quillmarsh::viewer::main::viewer_main(arguments, quillmarsh::viewer::main::real_services());
}
