#include "quillmarsh/trust_anchors/trust_anchors.hpp"

#include <cstdlib>
#include <optional>

#include "built_in_anchors.hpp"
#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::trust_anchors {
std::optional<std::string> test_setting([[maybe_unused]] const char* name) {
#ifdef QUILLMARSH_TEST_HOOKS
    if (const char* value = std::getenv(name); value && *value) return std::string(value);
#endif
    return std::nullopt;
}

std::string ticket_public_key() {
    return test_setting("QUILLMARSH_TICKET_PUBLIC_KEY").value_or(std::string(built_in::kTicketPublicKey));
}

std::string device_key_label() {
    return test_setting("QUILLMARSH_DEVICE_KEY_LABEL").value_or(std::string(built_in::kDeviceKeyLabel));
}

std::vector<std::string> update_public_keys() {
    if (auto key = test_setting("QUILLMARSH_UPDATE_PUBLIC_KEY")) return {std::move(*key)};
    std::vector<std::string> keys;
    std::string_view rest = built_in::kUpdatePublicKeys;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        if (std::string_view key = rest.substr(0, end); !key.empty()) keys.emplace_back(key);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return keys;
}

std::string update_signing_label() {
    return test_setting("QUILLMARSH_UPDATE_SIGNING_LABEL").value_or(std::string(built_in::kUpdateSigningLabel));
}

std::string_view backend_origin() { return built_in::kBackendOrigin; }

Result<std::string> extra_root_certificates() {
    std::string pem(built_in::kExtraRootCertificates);
    if (auto file = test_setting("QUILLMARSH_EXTRA_ROOT_CERTS")) {
        auto text = read_file(*file);
        if (!text) return fail(std::move(text.error()).context("could not read the extra root certificates"));
        if (!pem.empty() && pem.back() != '\n') pem += '\n';
        pem += *text;
    }
    return pem;
}

}  // namespace quillmarsh::trust_anchors
