#include "quillmarsh/test_support/signed_in_viewer.hpp"

#include <stdlib.h>

#include <utility>
#include <vector>

#include "quillmarsh/common/random_token.hpp"
#include "quillmarsh/http/client.hpp"
#include "quillmarsh/json/parse.hpp"
#include "signal/sign_in.hpp"
#include "signal/token_store.hpp"

namespace quillmarsh::test_support {

void point_viewer_at(const local_backend::LocalBackend& backend, const std::filesystem::path& home) {
    for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
             {"HOME", home.string()},
             {"XDG_DATA_HOME", (home / "data").string()},
             {"XDG_CONFIG_HOME", (home / "config").string()},
             {"QUILLMARSH_TEST_ORIGIN", backend.origin()},
             {"QUILLMARSH_TEST_CA_FILE", backend.ca_path().string()}}) {
        ::setenv(name, value.c_str(), 1);
    }
}

Result<void> sign_in_viewer(local_backend::LocalBackend& backend, const std::filesystem::path& home) {
    point_viewer_at(backend, home);
    const std::string verifier = random_token(32);
    const std::string code = backend.state().approve_app_sign_in(viewer::signal::sign_in_challenge(verifier));
    local_backend::LinkRefusal refusal{};
    auto signed_in = backend.state().redeem_app_code(code, verifier, refusal);
    if (!signed_in) return fail("the backend refused the viewer's sign-in code");
    return viewer::signal::store_sign_in_token(signed_in->token);
}

Result<std::string> dashboard_connect_link(const local_backend::LocalBackend& backend, std::string_view device_id) {
    auto client = http::Client::create({.total_limit = std::chrono::seconds(5), .ca_file = backend.ca_path()});
    if (!client) return fail(std::move(client.error()));
    auto answer = client->post(backend.origin() + "/_test/connect-links", "application/json",
                               fmt::format(R"({{"deviceId":"{}"}})", device_id));
    if (!answer) return fail(std::move(answer.error()).context("could not ask for a connect link"));
    if (answer->status != 200 || !answer->body) return fail(fmt::format("the backend answered {} for a connect link", answer->status));
    auto body = json::parse(*answer->body);
    const json::Value* link = body ? body->find("link") : nullptr;
    if (!link || !link->as_string()) return fail("the backend's answer holds no link");
    return *link->as_string();
}

}  // namespace quillmarsh::test_support
