#include <string>
#include <vector>

#include "main/secret_arguments.hpp"
#include "main/services.hpp"
#include "main/viewer_main.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    quillmarsh::viewer::main::blank_secret_arguments(argc, argv);
    return quillmarsh::viewer::main::viewer_main(arguments, quillmarsh::viewer::main::real_services());
}
