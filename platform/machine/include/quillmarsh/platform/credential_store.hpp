#pragma once

// The user's credential store (CredWriteW, CredReadW, CredDeleteW, generic credentials). On this machine
// one file per entry, readable by the owner alone, in $XDG_DATA_HOME/quillmarsh/credentials.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

// The store keeps at most this many bytes of a secret as UTF-16LE.
inline constexpr std::size_t kLongestCredentialBytes = 2560;

// Replaces the entry's secret; a secret above the limit fails and leaves the entry as it was.
Result<void> write_credential(std::string_view target, std::string_view secret);
// The entry's secret, or none when there is no entry.
Result<std::optional<std::string>> read_credential(std::string_view target);
// Removes the entry; an entry that is not there is no failure.
Result<void> delete_credential(std::string_view target);

// Tests make the store fail: QUILLMARSH_TEST_CREDENTIAL_FAILURE names the operations that fail
// ("read", "write", "delete", separated by ","), read at each call.
inline constexpr const char* kCredentialFailureVariable = "QUILLMARSH_TEST_CREDENTIAL_FAILURE";

}  // namespace quillmarsh::platform
