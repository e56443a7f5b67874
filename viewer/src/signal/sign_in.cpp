#include "signal/sign_in.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/form_encoding.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/common/random_token.hpp"
#include "quillmarsh/json/members.hpp"
#include "quillmarsh/platform/known_folders.hpp"
#include "quillmarsh/url/url.hpp"
#include "signal/app_token.hpp"
#include "signal/token_store.hpp"

namespace quillmarsh::viewer::signal {
namespace {

constexpr std::size_t kShortestLinkValue = 16;
constexpr std::size_t kLongestLinkValue = 128;

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool is_link_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string device_name() {
    const char* value = std::getenv("COMPUTERNAME");
    if (value && valid_utf8(value) && std::string_view(value).find_first_not_of(" \t\r\n\f\v") != std::string_view::npos) {
        return value;
    }
    return "Windows PC";
}

std::string sign_in_challenge(std::string_view verifier) {
    return base64::encode(crypto::sha256(crypto::as_bytes(verifier)), base64::Alphabet::UrlSafe, base64::Padding::Refused);
}

std::optional<std::filesystem::path> sign_in_file_path() {
    for (auto folder : {platform::KnownFolder::Profile, platform::KnownFolder::RoamingAppData}) {
        if (!platform::known_folder_path(folder)) return std::nullopt;
    }
    auto local = platform::known_folder_path(platform::KnownFolder::LocalAppData);
    if (!local) return std::nullopt;
    return *local / "Quillmarsh" / "sign-in.json";
}

std::optional<Pending> load_sign_in_file(const SignInCalls& calls) {
    const auto path = sign_in_file_path();
    if (!path) return std::nullopt;
    auto text = read_file(*path);
    if (!text) return std::nullopt;
    auto pending = read_pending(*text);
    if (!pending) return std::nullopt;
    const std::uint64_t now = calls.now_seconds();
    if (now > pending->at && now - pending->at > kPendingLifetimeSeconds) return std::nullopt;
    return pending;
}

void clear_pending_sign_in() {
    if (const auto path = sign_in_file_path()) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
}

Result<std::string> begin_sign_in(std::string_view computer_name, const SignInCalls& calls) {
    const Pending pending{.state = random_token(24), .verifier = random_token(32), .at = calls.now_seconds()};
    const auto path = sign_in_file_path();
    if (!path) return fail("no app data folder");
    if (auto made = create_private_folders(path->parent_path()); !made) return fail(std::move(made.error()));
    // The verifier is the sign-in's secret until the exchange: owner-only, and never half written.
    if (auto written = write_private_file(*path, write_pending(pending)); !written) return fail(std::move(written.error()));
    return fmt::format("{}/app/sign-in?challenge={}&state={}&name={}&platform=windows", account_origin(),
                       form_encode(sign_in_challenge(pending.verifier)), form_encode(pending.state),
                       form_encode(computer_name));
}

namespace {

Result<std::string> sign_in_link_param(const url::Url& link, std::string_view key) {
    for (const auto& [name, value] : url::query_pairs(link.query.value_or(""))) {
        if (name != key) continue;
        const bool valid = value.size() >= kShortestLinkValue && value.size() <= kLongestLinkValue &&
                           std::all_of(value.begin(), value.end(), is_link_character);
        if (!valid) break;
        return value;
    }
    return fail(fmt::format("the sign-in link has no valid `{}`", key));
}

}  // namespace

Result<std::string> finish_sign_in(std::string_view link, const SignInCalls& calls) {
    auto parsed = url::parse(link);
    if (!parsed) return fail(std::move(parsed.error()).context("invalid link"));
    if (parsed->scheme != "quillmarsh" || parsed->host != "signed-in") return fail("not a sign-in link");
    auto code = sign_in_link_param(*parsed, "code");
    if (!code) return fail(std::move(code.error()));
    auto state = sign_in_link_param(*parsed, "state");
    if (!state) return fail(std::move(state.error()));
    const auto pending = load_sign_in_file(calls);
    if (!pending) {
        return fail("this sign-in was not started in this app, or it took longer than ten minutes. Choose Sign in in "
                    "Quillmarsh again");
    }
    if (*state != pending->state) return fail("this sign-in belongs to another attempt. Choose Sign in in Quillmarsh again");
    json::Value body;
    body.set("code", json::Value(*code));
    body.set("verifier", json::Value(pending->verifier));
    auto answer = calls.post_json("/api/app/token", std::nullopt, body);
    if (!answer) return fail(account_error(answer.error()));
    const std::string* token = json::text_member(*answer, "token");
    if (!token || !app_token_form(*token)) {
        return fail("the website did not send a sign-in");
    }
    if (auto stored = store_sign_in_token(*token); !stored) return fail(std::move(stored.error()));
    clear_pending_sign_in();
    const std::string* email = json::text_member(*answer, "email");
    return email ? *email : std::string();
}

void sign_out(const SignInCalls& calls) {
    if (const auto token = load_sign_in_token()) {
        (void)calls.post_json("/api/app/sign-out", std::string_view(*token), json::Value(json::Object{}));
    }
    forget_sign_in_token();
}

}  // namespace quillmarsh::viewer::signal
