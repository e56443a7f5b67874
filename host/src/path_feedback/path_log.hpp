#pragma once

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::path_feedback {

inline constexpr log::Target kLog{"quillmarsh_host::path_feedback"};

}  // namespace quillmarsh::host::path_feedback
