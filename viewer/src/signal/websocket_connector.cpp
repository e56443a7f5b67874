#include "signal/websocket_connector.hpp"

#include <cstdlib>

#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::viewer::signal {

std::shared_ptr<realtime::WebsocketConnector> viewer_websocket_connector() {
    realtime::WebsocketSettings settings{.idle_limit = std::nullopt};
#ifdef QUILLMARSH_TEST_HOOKS
    if (const char* ca_file = std::getenv("QUILLMARSH_TEST_CA_FILE"); ca_file && *ca_file) {
        if (auto pem = read_file(ca_file)) settings.extra_root_certificates = std::move(*pem);
    }
#endif
    return realtime::make_websocket_connector(std::move(settings));
}

}  // namespace quillmarsh::viewer::signal
