#pragma once

// STUN messages (RFC 8489) with the attributes ICE (RFC 8445) and TURN (RFC 8656) use.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::rtc::stun {

using quillmarsh::Bytes;
using quillmarsh::ByteView;
using TransactionId = std::array<std::uint8_t, 12>;

inline constexpr std::uint32_t kMagicCookie = 0x2112A442;
inline constexpr std::size_t kHeaderSize = 20;

enum class Class : std::uint8_t { Request = 0, Indication = 1, Success = 2, Error = 3 };

enum class Method : std::uint16_t {
    Binding = 0x001,
    Allocate = 0x003,
    Refresh = 0x004,
    Send = 0x006,
    Data = 0x007,
    CreatePermission = 0x008,
    ChannelBind = 0x009,
};

namespace attr {
inline constexpr std::uint16_t kMappedAddress = 0x0001;
inline constexpr std::uint16_t kUsername = 0x0006;
inline constexpr std::uint16_t kMessageIntegrity = 0x0008;
inline constexpr std::uint16_t kErrorCode = 0x0009;
inline constexpr std::uint16_t kUnknownAttributes = 0x000A;
inline constexpr std::uint16_t kChannelNumber = 0x000C;
inline constexpr std::uint16_t kLifetime = 0x000D;
inline constexpr std::uint16_t kXorPeerAddress = 0x0012;
inline constexpr std::uint16_t kData = 0x0013;
inline constexpr std::uint16_t kRealm = 0x0014;
inline constexpr std::uint16_t kNonce = 0x0015;
inline constexpr std::uint16_t kXorRelayedAddress = 0x0016;
inline constexpr std::uint16_t kRequestedTransport = 0x0019;
inline constexpr std::uint16_t kXorMappedAddress = 0x0020;
inline constexpr std::uint16_t kPriority = 0x0024;
inline constexpr std::uint16_t kUseCandidate = 0x0025;
inline constexpr std::uint16_t kSoftware = 0x8022;
inline constexpr std::uint16_t kFingerprint = 0x8028;
inline constexpr std::uint16_t kIceControlled = 0x8029;
inline constexpr std::uint16_t kIceControlling = 0x802A;
}  // namespace attr

namespace error_code {
inline constexpr int kBadRequest = 400;
inline constexpr int kUnauthorized = 401;
inline constexpr int kUnknownAttribute = 420;
inline constexpr int kStaleNonce = 438;
inline constexpr int kRoleConflict = 487;
}  // namespace error_code

struct Attribute {
    std::uint16_t type = 0;
    Bytes value;
};

struct ErrorCode {
    int code = 0;
    std::string reason;
};

// True when `packet` has the shape of a STUN message (RFC 7983 first byte, cookie, length).
bool looks_like_stun(ByteView packet);

TransactionId random_transaction_id();

class Message {
public:
    Message(Method method, Class cls, TransactionId transaction_id);
    static Message request(Method method) { return Message(method, Class::Request, random_transaction_id()); }
    static Message indication(Method method) { return Message(method, Class::Indication, random_transaction_id()); }
    // A success or error response to `request`, with its transaction id.
    static Message response_to(const Message& request, Class cls);

    // Refuses anything malformed: short, bad header, bad lengths, a FINGERPRINT that is not last or
    // does not match. Attributes after MESSAGE-INTEGRITY other than FINGERPRINT are ignored.
    static Result<Message> parse(ByteView packet);

    Method method() const { return method_; }
    Class cls() const { return class_; }
    const TransactionId& transaction_id() const { return transaction_id_; }
    const std::vector<Attribute>& attributes() const { return attributes_; }

    // Writers; each appends one attribute.
    Message& add(std::uint16_t type, ByteView value);
    Message& add_text(std::uint16_t type, std::string_view text);
    Message& add_u32(std::uint16_t type, std::uint32_t value);
    Message& add_u64(std::uint16_t type, std::uint64_t value);
    Message& add_flag(std::uint16_t type) { return add(type, {}); }
    Message& add_xor_address(std::uint16_t type, const net::SocketAddress& address);
    Message& add_error(int code, std::string_view reason);
    Message& add_channel_number(std::uint16_t channel);
    Message& add_requested_transport_udp();
    Message& add_unknown_attributes(std::span<const std::uint16_t> types);

    // Readers: the first attribute of that type, or nothing when it is absent or malformed.
    const Attribute* find(std::uint16_t type) const;
    bool has(std::uint16_t type) const { return find(type) != nullptr; }
    std::optional<std::string_view> text(std::uint16_t type) const;
    std::optional<std::uint32_t> u32(std::uint16_t type) const;
    std::optional<std::uint64_t> u64(std::uint16_t type) const;
    std::optional<net::SocketAddress> xor_address(std::uint16_t type) const;
    std::optional<net::SocketAddress> mapped_address() const;
    std::optional<ErrorCode> error() const;
    std::optional<std::uint16_t> channel_number() const;
    std::optional<ByteView> data() const;
    // Comprehension-required attributes (types below 0x8000) that are not in `known`, for a 420 answer.
    std::vector<std::uint16_t> unknown_required(std::span<const std::uint16_t> known) const;

    // The wire bytes; with a key, MESSAGE-INTEGRITY (HMAC-SHA1) is added, then FINGERPRINT when asked.
    Bytes encode(std::optional<ByteView> integrity_key = std::nullopt, bool fingerprint = false) const;

    // Only for a parsed message: whether it carried MESSAGE-INTEGRITY and it matches `key`.
    bool verify_integrity(ByteView key) const;
    bool has_fingerprint() const { return has_fingerprint_; }

private:
    Method method_;
    Class class_;
    TransactionId transaction_id_;
    std::vector<Attribute> attributes_;
    // Set by parse(): the bytes before MESSAGE-INTEGRITY and its value.
    Bytes integrity_prefix_;
    std::optional<std::array<std::uint8_t, 20>> integrity_;
    bool has_fingerprint_ = false;
};

// The short-term key is the password itself; the long-term key is MD5(username:realm:password).
Bytes long_term_key(std::string_view username, std::string_view realm, std::string_view password);

std::uint32_t crc32(ByteView data);

}  // namespace quillmarsh::rtc::stun
