#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "signal/account_api.hpp"
#include "signal/sign_in_record.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::viewer::signal {

// A pending sign-in counts for ten minutes; exactly 600 s is still fresh.
inline constexpr std::uint64_t kPendingLifetimeSeconds = 600;

// What signing in needs of the world; tests replace the exchange and the clock.
struct SignInCalls {
    std::function<ApiResult<json::Value>(std::string_view path, std::optional<std::string_view> token,
                                         const json::Value& body)>
        post_json = api_post_json;
    std::function<std::uint64_t()> now_seconds = unix_time_seconds;
};

// COMPUTERNAME when it holds more than blanks, else "Windows PC".
std::string device_name();
// base64url of SHA-256 over the verifier: the page's "challenge".
std::string sign_in_challenge(std::string_view verifier);

// "Quillmarsh/sign-in.json" in the local application data folder.
std::optional<std::filesystem::path> sign_in_file_path();
// The fresh pending sign-in, or nothing; the file is never removed here.
std::optional<Pending> load_sign_in_file(const SignInCalls& calls = {});
void clear_pending_sign_in();

// Remembers a new pending sign-in (owner-only file) and gives the sign-in page's address.
Result<std::string> begin_sign_in(std::string_view computer_name, const SignInCalls& calls = {});
// Completes a sign-in from its quillmarsh://signed-in link; the account's e-mail, or empty text.
Result<std::string> finish_sign_in(std::string_view link, const SignInCalls& calls = {});
// Tells the backend when a token is stored, then forgets the token in every case.
void sign_out(const SignInCalls& calls = {});

}  // namespace quillmarsh::viewer::signal
