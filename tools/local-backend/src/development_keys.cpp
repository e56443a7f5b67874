#include "quillmarsh/local_backend/development_keys.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::local_backend {
namespace {

[[noreturn]] void missing(std::string_view name, std::string_view why) {
    fmt::print(stderr, "quillmarsh-local-backend: development key {} in {}: {}\n", name,
               development_keys_folder().string(), why);
    std::abort();
}

}  // namespace

std::filesystem::path development_keys_folder() { return QUILLMARSH_DEVELOPMENT_KEYS_FOLDER; }

std::string development_key_text(std::string_view name) {
    auto text = read_file(development_keys_folder() / name);
    if (!text) missing(name, fmt::format("{}", text.error()));
    return std::move(*text);
}

std::array<std::uint8_t, 32> development_seed(std::string_view name) {
    std::string text = development_key_text(name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    auto bytes = base64::decode(text);
    std::array<std::uint8_t, 32> seed{};
    if (!bytes || bytes->size() != seed.size()) missing(name, "not 32 bytes of base64");
    std::copy(bytes->begin(), bytes->end(), seed.begin());
    return seed;
}

}  // namespace quillmarsh::local_backend
