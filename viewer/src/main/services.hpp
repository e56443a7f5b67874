#pragma once

// The program's composition root: the real services quillmarsh-client runs with.

#include "ports/services.hpp"

namespace quillmarsh::viewer::main {

ports::StartServices real_services();

}  // namespace quillmarsh::viewer::main
