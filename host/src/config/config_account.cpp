#include "config/config_account.hpp"

#include <system_error>

#include "config/config_paths.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::config {
namespace {

constexpr const char* kAccountFile = "account.json";

}  // namespace

Result<void> save_account(std::string_view device_id, std::string_view email) {
    auto folder = config_dir();
    if (!folder) return fail(std::move(folder.error()));
    Account account{std::string(device_id), std::string(email), unix_time_ms()};
    return write_private_file(*folder / kAccountFile, json::to_json(account));
}

std::optional<std::string> read_account(const std::filesystem::path& folder, std::string_view device_id) {
    auto text = read_file(folder / kAccountFile);
    if (!text) return std::nullopt;
    auto account = json::read<Account>(*text, json::kHost);
    if (!account || account->device_id != device_id || account->email.empty()) return std::nullopt;
    return std::move(account->email);
}

std::optional<std::string> load_account_file(std::string_view device_id) {
    auto folder = config_dir();
    if (!folder) return std::nullopt;
    return read_account(*folder, device_id);
}

void remove_account_file() {
    auto folder = config_dir();
    if (!folder) return;
    std::error_code ignored;
    std::filesystem::remove(*folder / kAccountFile, ignored);
}

}  // namespace quillmarsh::host::config
