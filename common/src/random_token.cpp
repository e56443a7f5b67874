#include "quillmarsh/common/random_token.hpp"

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh {

std::string random_token(std::size_t bytes) {
    return base64::encode(crypto::random_bytes(bytes), base64::Alphabet::UrlSafe, base64::Padding::Refused);
}

}  // namespace quillmarsh
