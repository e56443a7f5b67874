#include "turn_tunnel/relay_tls.hpp"

#include <cctype>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "quillmarsh/realtime/root_certificates.hpp"
#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/trust_anchors/trust_anchors.hpp"

namespace quillmarsh::viewer::turn_tunnel {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

// RFC 1123 host names: dot-separated labels of letters, digits and inner hyphens.
bool is_dns_name(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    std::size_t label = 0;
    char previous = '.';
    for (char c : host) {
        if (c == '.') {
            if (label == 0 || previous == '-') return false;
            label = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || (c == '-' && label > 0)) {
            if (++label > 63) return false;
        } else {
            return false;
        }
        previous = c;
    }
    return label > 0 && previous != '-';
}

}  // namespace

Result<std::shared_ptr<ssl::context>> relay_tls_config() {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    boost::system::error_code error;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                         error);
    const auto roots = realtime::builtin_root_certificates();
    if (!error) context->add_certificate_authority(asio::buffer(roots.data(), roots.size()), error);
    if (error) return fail(Error(error.message()).context("could not load the built-in root certificates"));
    auto extra = trust_anchors::extra_root_certificates();
    if (!extra) return fail(std::move(extra.error()));
    if (!extra->empty()) {
        context->add_certificate_authority(asio::buffer(*extra), error);
        if (error) return fail(Error(error.message()).context("could not load the extra root certificates"));
    }
    context->set_verify_mode(ssl::verify_peer, error);
    if (error) return fail(error.message());
    return context;
}

Result<void> set_relay_server_name(ssl::stream<asio::ip::tcp::socket>& stream, const std::string& host) {
    SSL* tls = stream.native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(tls);
    if (rtc::net::IpAddress::parse(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return fail("not a server name");
        return {};
    }
    if (!is_dns_name(host)) return fail("not a server name");
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(tls, host.c_str()) != 1 || SSL_set_tlsext_host_name(tls, host.c_str()) != 1) {
        return fail("not a server name");
    }
    return {};
}

}  // namespace quillmarsh::viewer::turn_tunnel
