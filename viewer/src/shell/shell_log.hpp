#pragma once

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::shell {

inline constexpr log::Target kLog{"quillmarsh_client::shell"};

}  // namespace quillmarsh::viewer::shell
