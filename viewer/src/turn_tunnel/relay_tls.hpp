#pragma once

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::turn_tunnel {

// TLS 1.2 and 1.3 against the built-in public roots plus the build's extra roots (and in test builds
// the file QUILLMARSH_EXTRA_ROOT_CERTS names); no client certificate, no application protocol.
Result<std::shared_ptr<boost::asio::ssl::context>> relay_tls_config();

// Sets the server name (SNI for a DNS name) and the name or address the certificate must carry;
// "not a server name" when the host text is neither.
Result<void> set_relay_server_name(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream, const std::string& host);

}  // namespace quillmarsh::viewer::turn_tunnel
