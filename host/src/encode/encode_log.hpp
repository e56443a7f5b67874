#pragma once

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::encode {

inline constexpr log::Target kLog{"quillmarsh_host::encode"};

}  // namespace quillmarsh::host::encode
