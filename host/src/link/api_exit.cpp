#include "link/api_exit.hpp"

#include <cstdio>
#include <cstdlib>

namespace quillmarsh::host::api {

void end_process(int exit_code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_code);
}

}  // namespace quillmarsh::host::api
