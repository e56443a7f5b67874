#pragma once

#include <cstddef>
#include <string>

namespace quillmarsh {

// `bytes` random bytes as unpadded base64url: codes, verifiers and one-time tokens.
std::string random_token(std::size_t bytes);

}  // namespace quillmarsh
