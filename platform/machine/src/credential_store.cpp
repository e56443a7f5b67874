#include "quillmarsh/platform/credential_store.hpp"

#include <cstdlib>
#include <system_error>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/known_folders.hpp"

namespace quillmarsh::platform {
namespace {

// UTF-16 code units times two: four bytes for each four-byte UTF-8 sequence, two for any other character.
std::size_t utf16_bytes(std::string_view text) {
    std::size_t bytes = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        bytes += c >= 0xF0 ? 4 : 2;
    }
    return bytes;
}

bool injected_failure(std::string_view operation) {
    const char* value = std::getenv(kCredentialFailureVariable);
    if (!value) return false;
    std::string_view list(value);
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == operation) return true;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

// The entry's file: its name is the target's bytes in hex, so no target can leave the folder.
Result<std::filesystem::path> entry_path(std::string_view target) {
    auto data = known_folder_path(KnownFolder::LocalAppData);
    if (!data) return fail(std::move(data.error()));
    return *data / "quillmarsh" / "credentials" / crypto::hex(crypto::as_bytes(target));
}

}  // namespace

Result<void> write_credential(std::string_view target, std::string_view secret) {
    if (injected_failure("write")) return fail("the credential store refused the entry");
    if (utf16_bytes(secret) > kLongestCredentialBytes) return fail("the secret is too long for the credential store");
    auto path = entry_path(target);
    if (!path) return fail(std::move(path.error()));
    if (auto made = create_private_folders(path->parent_path()); !made) {
        return fail(std::move(made.error()).context("could not create the credential folder"));
    }
    // A folder an older version left open to others.
    std::error_code error;
    std::filesystem::permissions(path->parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    return write_private_file(*path, secret);
}

Result<std::optional<std::string>> read_credential(std::string_view target) {
    if (injected_failure("read")) return fail("the credential store could not be read");
    auto path = entry_path(target);
    if (!path) return fail(std::move(path.error()));
    std::error_code error;
    if (!std::filesystem::exists(*path, error)) return std::optional<std::string>();
    auto content = read_file(*path);
    if (!content) return fail(std::move(content.error()));
    return std::optional<std::string>(std::move(*content));
}

Result<void> delete_credential(std::string_view target) {
    if (injected_failure("delete")) return fail("the credential store could not remove the entry");
    auto path = entry_path(target);
    if (!path) return fail(std::move(path.error()));
    std::error_code error;
    std::filesystem::remove(*path, error);
    if (error) return fail(Error(error.message()).context("could not remove the credential"));
    return {};
}

}  // namespace quillmarsh::platform
