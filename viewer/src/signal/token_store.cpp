#include "signal/token_store.hpp"

#include "quillmarsh/platform/credential_store.hpp"
#include "signal/app_token.hpp"

namespace quillmarsh::viewer::signal {

std::optional<std::string> load_sign_in_token() {
    auto stored = platform::read_credential(kTokenEntry);
    if (!stored || !*stored) return std::nullopt;
    const std::string& token = **stored;
    if (!app_token_form(token)) return std::nullopt;
    return token;
}

void forget_sign_in_token() { (void)platform::delete_credential(kTokenEntry); }

Result<void> store_sign_in_token(std::string_view token) {
    auto stored = platform::write_credential(kTokenEntry, token);
    if (!stored) return fail(std::move(stored.error()).context("could not save the sign-in in the system's credential store"));
    return {};
}

}  // namespace quillmarsh::viewer::signal
