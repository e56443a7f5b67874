#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/common/time.hpp"
#include "quillmarsh/rtc/dtls/certificate.hpp"
#include "quillmarsh/rtc/dtls/role.hpp"

namespace quillmarsh::rtc::dtls {

using quillmarsh::Bytes;
using quillmarsh::Instant;

// IANA DTLS-SRTP protection profile identifiers.
enum class SrtpProfile : std::uint16_t {
    Aes128CmSha1_80 = 0x0001,
    AeadAes128Gcm = 0x0007,
};

struct TransportConfig {
    Role role = Role::Client;
    std::shared_ptr<const Certificate> certificate;
    // From the remote description's a=fingerprint; a peer presenting another certificate is refused.
    Fingerprint remote_fingerprint;
    // In order of preference; empty offers no DTLS-SRTP.
    std::vector<SrtpProfile> srtp_profiles{SrtpProfile::AeadAes128Gcm, SrtpProfile::Aes128CmSha1_80};
    std::size_t mtu = 1200;
    std::chrono::milliseconds initial_retransmit{1000};
    int max_retransmits = 7;
};

// The profile and the exported EXTRACTOR-dtls_srtp material:
// client key, server key, client salt, server salt.
struct SrtpKeying {
    SrtpProfile profile;
    Bytes material;
};

struct Connected {
    std::optional<SrtpKeying> srtp;
};
struct ApplicationData {
    Bytes data;
};
// The peer sent close_notify.
struct Closed {};
struct Failed {
    Error error;
};
using TransportEvent = std::variant<Connected, ApplicationData, Closed, Failed>;

enum class TransportState { New, Connecting, Connected, Closed, Failed };

// DTLS 1.2 over OpenSSL, sans I/O: datagrams and time in; datagrams, events and the next deadline out.
class Transport {
public:
    static Result<Transport> create(TransportConfig config);
    Transport(Transport&&) noexcept;
    Transport& operator=(Transport&&) noexcept;
    ~Transport();

    // The client sends its first flight; the server waits for one.
    void start(Instant now);
    void handle_datagram(std::span<const std::uint8_t> datagram, Instant now);
    void handle_timeout(Instant now);
    std::optional<Instant> poll_timeout() const;
    std::optional<Bytes> poll_transmit();
    std::optional<TransportEvent> poll_event();

    Result<void> send(std::span<const std::uint8_t> data);
    // Sends close_notify; the transport then carries nothing more.
    void close();

    TransportState state() const;
    Role role() const;

    struct Impl;  // OpenSSL's callbacks reach it

private:
    explicit Transport(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh::rtc::dtls
