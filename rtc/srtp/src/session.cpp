#include "quillmarsh/rtc/srtp/session.hpp"

#include <cstring>

#include <srtp2/srtp.h>

namespace quillmarsh::rtc::srtp {

namespace {

Result<void> initialise_library() {
    static const srtp_err_status_t status = srtp_init();
    if (status != srtp_err_status_ok) return fail(fmt::format("libsrtp did not initialise (status {})", static_cast<int>(status)));
    return {};
}

std::string status_text(srtp_err_status_t status) {
    switch (status) {
        case srtp_err_status_replay_fail: return "replayed packet";
        case srtp_err_status_replay_old: return "packet older than the replay window";
        case srtp_err_status_auth_fail: return "authentication failed";
        case srtp_err_status_cipher_fail: return "cipher failed";
        case srtp_err_status_bad_param: return "bad parameter";
        default: return fmt::format("libsrtp status {}", static_cast<int>(status));
    }
}

void set_crypto_policy(Profile profile, srtp_policy_t& policy) {
    if (profile == Profile::AeadAes128Gcm) {
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
    } else {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    }
}

// On what we send a window only says how far back a packet may be sent again under its own number: a
// NACK asks for packets far older than the newest, up to the 1024 that the stack's responder keeps.
// (libsrtp shifts the whole window with each new packet, so it is not made larger than that needs.)
constexpr std::uint16_t kResendWindow = 4096;

Result<srtp_t> create_context(Profile profile, const MasterKey& key, srtp_ssrc_type_t direction, std::uint16_t window) {
    if (key.key_and_salt.size() != master_key_length(profile) + master_salt_length(profile))
        return fail("master key and salt have the wrong length", ErrorKind::InvalidData);
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    set_crypto_policy(profile, policy);
    policy.ssrc.type = direction;
    Bytes key_copy = key.key_and_salt;
    policy.key = key_copy.data();
    policy.window_size = window;
    policy.allow_repeat_tx = 1;  // a NACK is answered with the packet under its own number (no RTX)
    srtp_t context = nullptr;
    if (auto status = srtp_create(&context, &policy); status != srtp_err_status_ok)
        return fail(fmt::format("could not create an SRTP context: {}", status_text(status)));
    return context;
}

}  // namespace

std::size_t master_key_length(Profile) { return 16; }
std::size_t master_salt_length(Profile profile) { return profile == Profile::AeadAes128Gcm ? 12 : 14; }

Result<DirectionKeys> split_keying_material(Profile profile, ByteView material, bool local_is_client) {
    std::size_t key = master_key_length(profile);
    std::size_t salt = master_salt_length(profile);
    if (material.size() != 2 * (key + salt)) return fail("keying material has the wrong length", ErrorKind::InvalidData);
    auto direction = [&](std::size_t index) {
        MasterKey master;
        auto k = material.subspan(index * key, key);
        auto s = material.subspan(2 * key + index * salt, salt);
        master.key_and_salt.assign(k.begin(), k.end());
        master.key_and_salt.insert(master.key_and_salt.end(), s.begin(), s.end());
        return master;
    };
    MasterKey client = direction(0);
    MasterKey server = direction(1);
    if (local_is_client) return DirectionKeys{std::move(client), std::move(server)};
    return DirectionKeys{std::move(server), std::move(client)};
}

struct Session::Contexts {
    srtp_t outbound = nullptr;
    srtp_t inbound = nullptr;
    ~Contexts() {
        if (outbound) srtp_dealloc(outbound);
        if (inbound) srtp_dealloc(inbound);
    }
};

Session::Session(std::unique_ptr<Contexts> contexts) : contexts_(std::move(contexts)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Result<Session> Session::create(Profile profile, const DirectionKeys& keys, SessionOptions options) {
    if (auto ok = initialise_library(); !ok) return fail(std::move(ok.error()));
    if (options.replay_window < 64 || options.replay_window >= 0x8000)
        return fail(fmt::format("replay window {} is outside 64 to 32767", options.replay_window), ErrorKind::InvalidData);
    auto contexts = std::make_unique<Contexts>();
    auto outbound = create_context(profile, keys.local, ssrc_any_outbound, kResendWindow);
    if (!outbound) return fail(std::move(outbound.error()));
    contexts->outbound = *outbound;
    auto inbound = create_context(profile, keys.remote, ssrc_any_inbound, options.replay_window);
    if (!inbound) return fail(std::move(inbound.error()));
    contexts->inbound = *inbound;
    return Session(std::move(contexts));
}

namespace {

using Operation = srtp_err_status_t (*)(srtp_t, void*, int*);

Result<Bytes> apply(srtp_t context, Operation operation, ByteView packet, std::size_t room, const char* what) {
    Bytes buffer(packet.size() + room);
    std::memcpy(buffer.data(), packet.data(), packet.size());
    int length = static_cast<int>(packet.size());
    if (auto status = operation(context, buffer.data(), &length); status != srtp_err_status_ok)
        return fail(fmt::format("could not {}: {}", what, status_text(status)), ErrorKind::InvalidData);
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

}  // namespace

Result<Bytes> Session::protect_rtp(ByteView packet) {
    return apply(contexts_->outbound, srtp_protect, packet, SRTP_MAX_TRAILER_LEN, "protect an RTP packet");
}
Result<Bytes> Session::unprotect_rtp(ByteView packet) {
    return apply(contexts_->inbound, srtp_unprotect, packet, 0, "unprotect an SRTP packet");
}
Result<Bytes> Session::protect_rtcp(ByteView packet) {
    return apply(contexts_->outbound, srtp_protect_rtcp, packet, SRTP_MAX_TRAILER_LEN + 4, "protect an RTCP packet");
}
Result<Bytes> Session::unprotect_rtcp(ByteView packet) {
    return apply(contexts_->inbound, srtp_unprotect_rtcp, packet, 0, "unprotect an SRTCP packet");
}

}  // namespace quillmarsh::rtc::srtp
