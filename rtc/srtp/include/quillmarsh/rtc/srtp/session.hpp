#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::rtc::srtp {

using quillmarsh::Bytes;
using quillmarsh::ByteView;

// IANA DTLS-SRTP protection profile identifiers (the same numbers DTLS negotiates).
enum class Profile : std::uint16_t {
    Aes128CmSha1_80 = 0x0001,
    AeadAes128Gcm = 0x0007,
};

std::size_t master_key_length(Profile profile);
std::size_t master_salt_length(Profile profile);

// One direction's master key followed by its master salt.
struct MasterKey {
    Bytes key_and_salt;
};

struct DirectionKeys {
    MasterKey local;   // protects what we send
    MasterKey remote;  // unprotects what we receive
};

// Splits the DTLS exporter output (client key, server key, client salt, server salt) for one side.
Result<DirectionKeys> split_keying_material(Profile profile, ByteView material, bool local_is_client);

struct SessionOptions {
    // How far behind the newest packet a packet may arrive and still be accepted (64 to 32767).
    std::uint16_t replay_window = 128;
};

// SRTP and SRTCP over libsrtp2 for one transport: outbound with the local key, inbound with the remote.
class Session {
public:
    static Result<Session> create(Profile profile, const DirectionKeys& keys, SessionOptions options = {});
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    Result<Bytes> protect_rtp(ByteView packet);
    // Fails with ErrorKind::InvalidData for a packet that does not authenticate or is a replay.
    Result<Bytes> unprotect_rtp(ByteView packet);
    Result<Bytes> protect_rtcp(ByteView packet);
    Result<Bytes> unprotect_rtcp(ByteView packet);

private:
    struct Contexts;
    explicit Session(std::unique_ptr<Contexts> contexts);
    std::unique_ptr<Contexts> contexts_;
};

}  // namespace quillmarsh::rtc::srtp
