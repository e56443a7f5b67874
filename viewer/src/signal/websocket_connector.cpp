#include "signal/websocket_connector.hpp"

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/trust_anchors/trust_anchors.hpp"

namespace quillmarsh::viewer::signal {

std::shared_ptr<realtime::WebsocketConnector> viewer_websocket_connector() {
    realtime::WebsocketSettings settings{.idle_limit = std::nullopt};
    if (auto extra = trust_anchors::extra_root_certificates()) settings.extra_root_certificates = std::move(*extra);
    if (auto ca_file = trust_anchors::test_setting("QUILLMARSH_TEST_CA_FILE")) {
        if (auto pem = read_file(*ca_file)) settings.extra_root_certificates += *pem;
    }
    return realtime::make_websocket_connector(std::move(settings));
}

}  // namespace quillmarsh::viewer::signal
