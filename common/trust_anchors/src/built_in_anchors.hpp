#pragma once

#include <string_view>

namespace quillmarsh::trust_anchors::built_in {

// The configure step's values, checked there.
extern const std::string_view kTicketPublicKey;
extern const std::string_view kDeviceKeyLabel;
extern const std::string_view kUpdatePublicKeys;  // separated by ';'
extern const std::string_view kUpdateSigningLabel;
extern const std::string_view kBackendOrigin;
extern const std::string_view kExtraRootCertificates;  // PEM, or empty

}  // namespace quillmarsh::trust_anchors::built_in
