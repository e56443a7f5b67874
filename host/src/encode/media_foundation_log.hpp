#pragma once

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::encode {

inline constexpr log::Target kMediaFoundationLog{"quillmarsh_host::encode::media_foundation"};

}  // namespace quillmarsh::host::encode
