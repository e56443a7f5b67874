#include "link/link_attempt.hpp"

#include <system_error>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/json/json.hpp"

namespace quillmarsh::host::link {

std::optional<Attempt> read_link_attempt(const std::filesystem::path& folder) {
    auto text = read_file(folder / kLinkFile);
    if (!text) return std::nullopt;
    auto attempt = json::read<Attempt>(*text, json::kHost);
    if (!attempt) return std::nullopt;
    return std::move(*attempt);
}

Result<void> write_link_attempt(const std::filesystem::path& folder, const Attempt& attempt) {
    return write_private_file(folder / kLinkFile, json::to_json(attempt));
}

void remove_link_attempt(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove(folder / kLinkFile, ignored);
}

}  // namespace quillmarsh::host::link
