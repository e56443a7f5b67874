#include "quillmarsh/rtc/dtls/transport.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/dtls/record.hpp"

namespace quillmarsh::rtc::dtls {

namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::dtls"};

// AEAD suites alone: OpenSSL discards a record that fails their authentication, but fails the whole
// association on a record whose MAC is wrong under a CBC suite, so one forged datagram would end it.
constexpr char kCiphers[] = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305";
constexpr char kExporterLabel[] = "EXTRACTOR-dtls_srtp";
constexpr std::chrono::seconds kMaxRetransmitInterval{60};
// OpenSSL's own timer reads the wall clock; it is parked far away and we retransmit on injected time.
constexpr unsigned kParkedTimerMicros = 3'600'000'000u;
constexpr std::size_t kMaxRecordPayload = 16384;

std::string openssl_error_text() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "unknown OpenSSL error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

const char* profile_name(SrtpProfile profile) {
    return profile == SrtpProfile::AeadAes128Gcm ? "SRTP_AEAD_AES_128_GCM" : "SRTP_AES128_CM_SHA1_80";
}

// Master key and salt lengths of each profile (RFC 5764, RFC 7714).
std::pair<std::size_t, std::size_t> key_and_salt_length(SrtpProfile profile) {
    return profile == SrtpProfile::AeadAes128Gcm ? std::pair<std::size_t, std::size_t>{16, 12}
                                                 : std::pair<std::size_t, std::size_t>{16, 14};
}

// The smallest protected record of the cipher: explicit nonce and tag (AES-GCM) or the tag alone
// (ChaCha20-Poly1305, and the least of our suites while none is known). Shorter ones OpenSSL refuses
// as a fatal fault of its own, so they must never reach it.
std::size_t cipher_overhead(const SSL_CIPHER* cipher) {
    constexpr std::size_t kAeadTag = 16, kGcmExplicitNonce = 8;
    const EVP_CIPHER* evp = cipher ? EVP_get_cipherbynid(SSL_CIPHER_get_cipher_nid(cipher)) : nullptr;
    return evp && EVP_CIPHER_get_mode(evp) == EVP_CIPH_GCM_MODE ? kGcmExplicitNonce + kAeadTag : kAeadTag;
}

int impl_index() {
    static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

struct Transport::Impl {
    TransportConfig config;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    TransportState state = TransportState::New;
    std::span<const std::uint8_t> inbound;  // the datagram being handled, read once, in place
    std::deque<Bytes> outbound;
    std::deque<TransportEvent> events;
    // The datagrams of our latest handshake flight, sent again verbatim when it seems lost.
    std::vector<Bytes> last_flight;
    std::vector<Bytes>* capture = nullptr;
    std::optional<Instant> deadline;
    std::chrono::milliseconds interval{0};
    int retransmits = 0;
    bool fingerprint_mismatch = false;
    Bytes read_buffer;
    std::size_t negotiated_overhead = 0;  // known once connected

    // The cipher's overhead: the negotiated one's, or while the handshake runs, the pending one's.
    std::size_t least_protected_length() const {
        if (negotiated_overhead) return negotiated_overhead;
        const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
        return cipher_overhead(cipher ? cipher : SSL_get_pending_cipher(ssl));
    }

    ~Impl() {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }

    static BIO_METHOD* bio_method();
    Result<void> set_up();
    void drive_handshake(Instant now);
    void read_application_data();
    void fail_with(Error error);
    void complete_handshake();
};

namespace {

int bio_write(BIO* bio, const char* data, int size) {
    auto* impl = static_cast<Transport::Impl*>(BIO_get_data(bio));
    Bytes datagram(data, data + size);
    if (impl->capture) impl->capture->push_back(datagram);
    impl->outbound.push_back(std::move(datagram));
    return size;
}

int bio_read(BIO* bio, char* data, int size) {
    auto* impl = static_cast<Transport::Impl*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (impl->inbound.empty()) {
        BIO_set_retry_read(bio);
        return -1;
    }
    int n = std::min(size, static_cast<int>(impl->inbound.size()));
    std::copy_n(impl->inbound.begin(), n, data);
    impl->inbound = {};
    return n;
}

long bio_ctrl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bio_create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

int verify_peer(int, X509_STORE_CTX* store) {
    if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* impl = static_cast<Transport::Impl*>(SSL_get_ex_data(ssl, impl_index()));
    X509* certificate = X509_STORE_CTX_get_current_cert(store);
    int size = i2d_X509(certificate, nullptr);
    if (size <= 0) return 0;
    Bytes der(static_cast<std::size_t>(size));
    unsigned char* out = der.data();
    i2d_X509(certificate, &out);
    if (fingerprint_of_der(der) == impl->config.remote_fingerprint) return 1;
    impl->fingerprint_mismatch = true;
    return 0;
}

unsigned int parked_timer(SSL*, unsigned int) { return kParkedTimerMicros; }

}  // namespace

BIO_METHOD* Transport::Impl::bio_method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quillmarsh datagrams");
        BIO_meth_set_write(m, bio_write);
        BIO_meth_set_read(m, bio_read);
        BIO_meth_set_ctrl(m, bio_ctrl);
        BIO_meth_set_create(m, bio_create);
        return m;
    }();
    return method;
}

Result<void> Transport::Impl::set_up() {
    if (!config.certificate) return fail("no certificate");
    context = SSL_CTX_new(DTLS_method());
    if (!context) return fail(openssl_error_text());
    SSL_CTX_set_min_proto_version(context, DTLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, DTLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(context, kCiphers) != 1 ||
        SSL_CTX_use_certificate(context, static_cast<X509*>(config.certificate->native_certificate())) != 1 ||
        SSL_CTX_use_PrivateKey(context, static_cast<EVP_PKEY*>(config.certificate->native_key())) != 1)
        return fail(openssl_error_text());
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verify_peer);
    SSL_CTX_set_options(context, SSL_OP_NO_QUERY_MTU | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
    if (!config.srtp_profiles.empty()) {
        std::string profiles;
        for (auto profile : config.srtp_profiles) {
            if (!profiles.empty()) profiles += ':';
            profiles += profile_name(profile);
        }
        // Returns 0 on success, unlike most of OpenSSL.
        if (SSL_CTX_set_tlsext_use_srtp(context, profiles.c_str()) != 0) return fail(openssl_error_text());
    }
    ssl = SSL_new(context);
    if (!ssl) return fail(openssl_error_text());
    SSL_set_ex_data(ssl, impl_index(), this);
    BIO* read_bio = BIO_new(bio_method());
    BIO* write_bio = BIO_new(bio_method());
    BIO_set_data(read_bio, this);
    BIO_set_data(write_bio, this);
    SSL_set_bio(ssl, read_bio, write_bio);
    DTLS_set_timer_cb(ssl, parked_timer);
    SSL_set_mtu(ssl, static_cast<long>(config.mtu));
    DTLS_set_link_mtu(ssl, static_cast<long>(config.mtu));
    if (config.role == Role::Client)
        SSL_set_connect_state(ssl);
    else
        SSL_set_accept_state(ssl);
    return {};
}

void Transport::Impl::fail_with(Error error) {
    log::error(kLog, "dtls transport failed: {}", error);
    state = TransportState::Failed;
    deadline.reset();
    events.push_back(Failed{std::move(error)});
}

void Transport::Impl::complete_handshake() {
    state = TransportState::Connected;
    deadline.reset();
    negotiated_overhead = cipher_overhead(SSL_get_current_cipher(ssl));
    Connected connected;
    if (const SRTP_PROTECTION_PROFILE* selected = SSL_get_selected_srtp_profile(ssl)) {
        auto profile = static_cast<SrtpProfile>(selected->id);
        auto [key, salt] = key_and_salt_length(profile);
        Bytes material(2 * (key + salt));
        if (SSL_export_keying_material(ssl, material.data(), material.size(), kExporterLabel, sizeof kExporterLabel - 1,
                                       nullptr, 0, 0) != 1) {
            fail_with(Error(openssl_error_text()).context("could not export the SRTP keying material"));
            return;
        }
        connected.srtp = SrtpKeying{profile, std::move(material)};
    }
    log::debug(kLog, "dtls handshake complete").field("role", config.role == Role::Client ? "client" : "server");
    events.push_back(std::move(connected));
}

void Transport::Impl::drive_handshake(Instant now) {
    std::vector<Bytes> flight;
    capture = &flight;
    ERR_clear_error();
    int result = SSL_do_handshake(ssl);
    capture = nullptr;
    if (!flight.empty()) {
        last_flight = std::move(flight);
        retransmits = 0;
        interval = config.initial_retransmit;
        deadline = now + interval;
    }
    if (result == 1) {
        complete_handshake();
        read_application_data();
        return;
    }
    int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
    if (fingerprint_mismatch) {
        fail_with(Error("the remote certificate does not match the fingerprint of the remote description",
                        ErrorKind::PermissionDenied));
        return;
    }
    fail_with(Error(openssl_error_text()).context("dtls handshake failed"));
}

void Transport::Impl::read_application_data() {
    if (read_buffer.empty()) read_buffer.resize(kMaxRecordPayload);
    while (state == TransportState::Connected) {
        ERR_clear_error();
        int n = SSL_read(ssl, read_buffer.data(), static_cast<int>(read_buffer.size()));
        if (n > 0) {
            events.push_back(ApplicationData{Bytes(read_buffer.begin(), read_buffer.begin() + n)});
            continue;
        }
        int error = SSL_get_error(ssl, n);
        if (error == SSL_ERROR_WANT_READ) return;
        if (error == SSL_ERROR_ZERO_RETURN) {
            state = TransportState::Closed;
            events.push_back(Closed{});
            return;
        }
        fail_with(Error(openssl_error_text()).context("could not read a dtls record"));
    }
}

Transport::Transport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Transport::Transport(Transport&&) noexcept = default;
Transport& Transport::operator=(Transport&&) noexcept = default;
Transport::~Transport() = default;

Result<Transport> Transport::create(TransportConfig config) {
    auto impl = std::make_unique<Impl>();
    impl->config = std::move(config);
    if (auto ok = impl->set_up(); !ok) return fail(std::move(ok.error()).context("could not set up dtls"));
    return Transport(std::move(impl));
}

void Transport::start(Instant now) {
    if (impl_->state != TransportState::New) return;
    impl_->state = TransportState::Connecting;
    if (impl_->config.role == Role::Client) impl_->drive_handshake(now);
}

void Transport::handle_datagram(std::span<const std::uint8_t> datagram, Instant now) {
    auto& impl = *impl_;
    if (impl.state == TransportState::New) start(now);
    if (impl.state == TransportState::Failed || impl.state == TransportState::Closed) return;
    // Invalid records are discarded, not answered: a forged one from the peer's address ends nothing.
    auto records = keep_valid_records(datagram, impl.least_protected_length());
    if (!records || records->headers.empty()) return;
    if (records->discarded_any) datagram = records->rebuilt;
    // The peer repeating its last flight after we finished means our final flight was lost. A repeat
    // always holds records of epoch 0; a protected one alone may be forged and is left to OpenSSL.
    bool repeated_flight = std::any_of(records->headers.begin(), records->headers.end(), [](const RecordHeader& r) {
        return r.epoch == 0 && (r.content_type == static_cast<std::uint8_t>(ContentType::Handshake) ||
                                r.content_type == static_cast<std::uint8_t>(ContentType::ChangeCipherSpec));
    });
    if (repeated_flight && impl.state == TransportState::Connected && impl.config.role == Role::Server)
        for (const auto& d : impl.last_flight) impl.outbound.push_back(d);
    impl.inbound = datagram;
    if (impl.state == TransportState::Connecting)
        impl.drive_handshake(now);
    else
        impl.read_application_data();
    impl.inbound = {};
}

void Transport::handle_timeout(Instant now) {
    auto& impl = *impl_;
    if (!impl.deadline || now < *impl.deadline) return;
    if (impl.retransmits >= impl.config.max_retransmits) {
        impl.fail_with(Error("dtls handshake timed out", ErrorKind::TimedOut));
        return;
    }
    ++impl.retransmits;
    impl.interval = std::min<std::chrono::milliseconds>(impl.interval * 2, kMaxRetransmitInterval);
    impl.deadline = now + impl.interval;
    log::debug(kLog, "retransmitting dtls flight").field("attempt", impl.retransmits);
    for (const auto& d : impl.last_flight) impl.outbound.push_back(d);
}

std::optional<Instant> Transport::poll_timeout() const { return impl_->deadline; }

std::optional<Bytes> Transport::poll_transmit() {
    if (impl_->outbound.empty()) return std::nullopt;
    Bytes datagram = std::move(impl_->outbound.front());
    impl_->outbound.pop_front();
    return datagram;
}

// g++ 12 misreads moving a variant that holds an Error as reading it uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<TransportEvent> Transport::poll_event() {
    if (impl_->events.empty()) return std::nullopt;
    TransportEvent event = std::move(impl_->events.front());
    impl_->events.pop_front();
    return event;
}
#pragma GCC diagnostic pop

Result<void> Transport::send(std::span<const std::uint8_t> data) {
    auto& impl = *impl_;
    if (impl.state != TransportState::Connected) return fail("the dtls transport is not connected", ErrorKind::Closed);
    ERR_clear_error();
    int n = SSL_write(impl.ssl, data.data(), static_cast<int>(data.size()));
    if (n <= 0) return fail(Error(openssl_error_text()).context("could not write a dtls record"));
    return {};
}

void Transport::close() {
    auto& impl = *impl_;
    if (impl.state == TransportState::Connected) SSL_shutdown(impl.ssl);
    if (impl.state != TransportState::Failed) impl.state = TransportState::Closed;
    impl.deadline.reset();
}

TransportState Transport::state() const { return impl_->state; }
Role Transport::role() const { return impl_->config.role; }

}  // namespace quillmarsh::rtc::dtls
