#include "main/secret_arguments.hpp"

#include <cstring>
#include <string_view>

#include "logging/redact.hpp"

namespace quillmarsh::viewer::main {

void blank_secret_arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (logging::redact_arguments(argument) != argument) std::memset(argv[i], 0, argument.size());
    }
}

}  // namespace quillmarsh::viewer::main
