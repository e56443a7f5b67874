#include "quillmarsh/rtc/stun/message.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::rtc::stun {
namespace {

constexpr std::uint32_t kFingerprintXor = 0x5354554e;
constexpr std::size_t kIntegritySize = 20;

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

std::uint32_t read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

void set16(Bytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}

std::uint16_t message_type(Method method, Class cls) {
    auto m = static_cast<std::uint16_t>(method);
    auto c = static_cast<std::uint16_t>(cls);
    return static_cast<std::uint16_t>((m & 0x000F) | ((m & 0x0070) << 1) | ((m & 0x0F80) << 2) |
                                      ((c & 1) << 4) | ((c & 2) << 7));
}

void put_attribute(Bytes& out, std::uint16_t type, ByteView value) {
    put16(out, type);
    put16(out, static_cast<std::uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    out.resize(out.size() + (4 - value.size() % 4) % 4, 0);
}

// The 16 bytes an address is xored with: the cookie, then the transaction id.
std::array<std::uint8_t, 16> xor_mask(const TransactionId& id) {
    std::array<std::uint8_t, 16> mask{0x21, 0x12, 0xA4, 0x42};
    std::memcpy(mask.data() + 4, id.data(), id.size());
    return mask;
}

}  // namespace

std::uint32_t crc32(ByteView data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (auto b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool looks_like_stun(ByteView packet) {
    return packet.size() >= kHeaderSize && (packet[0] & 0xC0) == 0 && read32(packet.data() + 4) == kMagicCookie &&
           read16(packet.data() + 2) % 4 == 0;
}

TransactionId random_transaction_id() {
    TransactionId id;
    crypto::random_bytes(id);
    return id;
}

Message::Message(Method method, Class cls, TransactionId transaction_id)
    : method_(method), class_(cls), transaction_id_(transaction_id) {}

Message Message::response_to(const Message& request, Class cls) {
    return Message(request.method(), cls, request.transaction_id());
}

Result<Message> Message::parse(ByteView packet) {
    if (packet.size() < kHeaderSize) return fail("STUN message shorter than its header", ErrorKind::InvalidData);
    const std::uint8_t* p = packet.data();
    std::uint16_t type = read16(p);
    if (type & 0xC000) return fail("not a STUN message: leading bits set", ErrorKind::InvalidData);
    std::size_t length = read16(p + 2);
    if (read32(p + 4) != kMagicCookie) return fail("not a STUN message: no magic cookie", ErrorKind::InvalidData);
    if (length % 4 != 0 || length + kHeaderSize != packet.size())
        return fail("STUN message length does not match", ErrorKind::InvalidData);

    auto method = static_cast<Method>((type & 0x000F) | ((type >> 1) & 0x0070) | ((type >> 2) & 0x0F80));
    auto cls = static_cast<Class>(((type >> 4) & 1) | ((type >> 7) & 2));
    TransactionId id;
    std::memcpy(id.data(), p + 8, id.size());
    Message message(method, cls, id);

    std::size_t at = kHeaderSize;
    bool after_integrity = false;
    while (at < packet.size()) {
        if (packet.size() - at < 4) return fail("STUN attribute header cut off", ErrorKind::InvalidData);
        std::uint16_t attr_type = read16(p + at);
        std::size_t attr_length = read16(p + at + 2);
        std::size_t padded = (attr_length + 3) & ~std::size_t{3};
        if (packet.size() - at - 4 < padded) return fail("STUN attribute overruns the message", ErrorKind::InvalidData);
        const std::uint8_t* value = p + at + 4;
        if (attr_type == attr::kFingerprint) {
            if (attr_length != 4 || at + 8 != packet.size())
                return fail("STUN FINGERPRINT is not the last attribute", ErrorKind::InvalidData);
            if (read32(value) != (crc32(packet.first(at)) ^ kFingerprintXor))
                return fail("STUN FINGERPRINT does not match", ErrorKind::InvalidData);
            message.has_fingerprint_ = true;
        } else if (attr_type == attr::kMessageIntegrity && !after_integrity) {
            if (attr_length != kIntegritySize) return fail("STUN MESSAGE-INTEGRITY has the wrong size", ErrorKind::InvalidData);
            message.integrity_prefix_.assign(p, p + at);
            set16(message.integrity_prefix_, 2, static_cast<std::uint16_t>(at - kHeaderSize + 4 + kIntegritySize));
            message.integrity_.emplace();
            std::memcpy(message.integrity_->data(), value, kIntegritySize);
            after_integrity = true;
        } else if (!after_integrity) {
            message.attributes_.push_back({attr_type, Bytes(value, value + attr_length)});
        }
        at += 4 + padded;
    }
    return message;
}

Message& Message::add(std::uint16_t type, ByteView value) {
    attributes_.push_back({type, Bytes(value.begin(), value.end())});
    return *this;
}

Message& Message::add_text(std::uint16_t type, std::string_view text) { return add(type, crypto::as_bytes(text)); }

Message& Message::add_u32(std::uint16_t type, std::uint32_t value) {
    Bytes b;
    put32(b, value);
    return add(type, b);
}

Message& Message::add_u64(std::uint16_t type, std::uint64_t value) {
    Bytes b;
    put32(b, static_cast<std::uint32_t>(value >> 32));
    put32(b, static_cast<std::uint32_t>(value));
    return add(type, b);
}

Message& Message::add_xor_address(std::uint16_t type, const net::SocketAddress& address) {
    auto mask = xor_mask(transaction_id_);
    Bytes b{0, static_cast<std::uint8_t>(address.ip.is_v4() ? 1 : 2)};
    put16(b, static_cast<std::uint16_t>(address.port ^ (kMagicCookie >> 16)));
    for (std::size_t i = 0; i < address.ip.size(); ++i) b.push_back(address.ip.data()[i] ^ mask[i]);
    return add(type, b);
}

Message& Message::add_error(int code, std::string_view reason) {
    Bytes b{0, 0, static_cast<std::uint8_t>(code / 100), static_cast<std::uint8_t>(code % 100)};
    b.insert(b.end(), reason.begin(), reason.end());
    return add(attr::kErrorCode, b);
}

Message& Message::add_channel_number(std::uint16_t channel) {
    Bytes b;
    put16(b, channel);
    put16(b, 0);
    return add(attr::kChannelNumber, b);
}

Message& Message::add_requested_transport_udp() {
    const std::uint8_t udp[4] = {17, 0, 0, 0};
    return add(attr::kRequestedTransport, udp);
}

Message& Message::add_unknown_attributes(std::span<const std::uint16_t> types) {
    Bytes b;
    for (auto t : types) put16(b, t);
    return add(attr::kUnknownAttributes, b);
}

std::vector<std::uint16_t> Message::unknown_required(std::span<const std::uint16_t> known) const {
    std::vector<std::uint16_t> unknown;
    for (const auto& a : attributes_)
        if (a.type < 0x8000 && std::find(known.begin(), known.end(), a.type) == known.end() &&
            std::find(unknown.begin(), unknown.end(), a.type) == unknown.end())
            unknown.push_back(a.type);
    return unknown;
}

const Attribute* Message::find(std::uint16_t type) const {
    for (const auto& a : attributes_)
        if (a.type == type) return &a;
    return nullptr;
}

std::optional<std::string_view> Message::text(std::uint16_t type) const {
    const auto* a = find(type);
    if (!a) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(a->value.data()), a->value.size());
}

std::optional<std::uint32_t> Message::u32(std::uint16_t type) const {
    const auto* a = find(type);
    if (!a || a->value.size() != 4) return std::nullopt;
    return read32(a->value.data());
}

std::optional<std::uint64_t> Message::u64(std::uint16_t type) const {
    const auto* a = find(type);
    if (!a || a->value.size() != 8) return std::nullopt;
    return static_cast<std::uint64_t>(read32(a->value.data())) << 32 | read32(a->value.data() + 4);
}

namespace {

std::optional<net::SocketAddress> read_address(const Bytes& v, const std::array<std::uint8_t, 16>* mask) {
    if (v.size() < 4) return std::nullopt;
    std::uint8_t family = v[1];
    std::size_t size = family == 1 ? 4 : family == 2 ? 16 : 0;
    if (size == 0 || v.size() != 4 + size) return std::nullopt;
    std::uint16_t port = read16(v.data() + 2);
    std::array<std::uint8_t, 16> ip{};
    for (std::size_t i = 0; i < size; ++i) ip[i] = v[4 + i] ^ (mask ? (*mask)[i] : 0);
    if (mask) port ^= static_cast<std::uint16_t>(kMagicCookie >> 16);
    auto address = size == 4 ? net::IpAddress::v4({ip[0], ip[1], ip[2], ip[3]}) : net::IpAddress::v6(ip);
    return net::SocketAddress{address, port};
}

}  // namespace

std::optional<net::SocketAddress> Message::xor_address(std::uint16_t type) const {
    const auto* a = find(type);
    if (!a) return std::nullopt;
    auto mask = xor_mask(transaction_id_);
    return read_address(a->value, &mask);
}

std::optional<net::SocketAddress> Message::mapped_address() const {
    const auto* a = find(attr::kMappedAddress);
    if (!a) return std::nullopt;
    return read_address(a->value, nullptr);
}

std::optional<ErrorCode> Message::error() const {
    const auto* a = find(attr::kErrorCode);
    if (!a || a->value.size() < 4) return std::nullopt;
    int hundreds = a->value[2] & 0x07;
    int rest = a->value[3];
    if (hundreds < 3 || hundreds > 6 || rest > 99) return std::nullopt;
    return ErrorCode{hundreds * 100 + rest, std::string(a->value.begin() + 4, a->value.end())};
}

std::optional<std::uint16_t> Message::channel_number() const {
    const auto* a = find(attr::kChannelNumber);
    if (!a || a->value.size() != 4) return std::nullopt;
    return read16(a->value.data());
}

std::optional<ByteView> Message::data() const {
    const auto* a = find(attr::kData);
    if (!a) return std::nullopt;
    return ByteView(a->value);
}

Bytes Message::encode(std::optional<ByteView> integrity_key, bool fingerprint) const {
    Bytes out;
    out.reserve(kHeaderSize + 64);
    put16(out, message_type(method_, class_));
    put16(out, 0);
    put32(out, kMagicCookie);
    out.insert(out.end(), transaction_id_.begin(), transaction_id_.end());
    for (const auto& a : attributes_) put_attribute(out, a.type, a.value);
    if (integrity_key) {
        set16(out, 2, static_cast<std::uint16_t>(out.size() - kHeaderSize + 4 + kIntegritySize));
        auto mac = crypto::hmac_sha1(*integrity_key, out);
        put_attribute(out, attr::kMessageIntegrity, mac);
    }
    if (fingerprint) {
        set16(out, 2, static_cast<std::uint16_t>(out.size() - kHeaderSize + 8));
        std::uint32_t crc = crc32(out) ^ kFingerprintXor;
        Bytes value;
        put32(value, crc);
        put_attribute(out, attr::kFingerprint, value);
    }
    set16(out, 2, static_cast<std::uint16_t>(out.size() - kHeaderSize));
    return out;
}

bool Message::verify_integrity(ByteView key) const {
    if (!integrity_) return false;
    auto mac = crypto::hmac_sha1(key, integrity_prefix_);
    return crypto::constant_time_equal(mac, *integrity_);
}

Bytes long_term_key(std::string_view username, std::string_view realm, std::string_view password) {
    std::string joined = fmt::format("{}:{}:{}", username, realm, password);
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    EVP_Digest(joined.data(), joined.size(), digest.data(), &size, EVP_md5(), nullptr);
    digest.resize(size);
    return digest;
}

}  // namespace quillmarsh::rtc::stun
