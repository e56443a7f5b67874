#pragma once

// account.json: the e-mail of the account that owns this computer, stored for one device id.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/record.hpp"

namespace quillmarsh::host::config {

struct Account {
    std::string device_id;
    std::string email;
    std::uint64_t updated_at_ms = 0;  // milliseconds since 1970-01-01 UTC; 0 when the clock is earlier
};

// Writes account.json in the configuration folder through the private write, stamped with now.
Result<void> save_account(std::string_view device_id, std::string_view email);

// The stored e-mail when the file reads whole, names exactly this device id and is not empty.
std::optional<std::string> read_account(const std::filesystem::path& folder, std::string_view device_id);

// read_account in the configuration folder; none when the folder is unknown.
std::optional<std::string> load_account_file(std::string_view device_id);

// Deletes account.json in the configuration folder; every failure is ignored.
void remove_account_file();

}  // namespace quillmarsh::host::config

namespace quillmarsh::json {

template <>
struct Record<host::config::Account> {
    using R = host::config::Account;
    static constexpr std::string_view name = "Account";
    static constexpr auto members = std::tuple{
        member("deviceId", &R::device_id),
        member("email", &R::email),
        member("updatedAtMs", &R::updated_at_ms),
    };
};

}  // namespace quillmarsh::json
