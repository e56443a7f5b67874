#pragma once

#include <array>
#include <compare>
#include <iosfwd>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

struct sockaddr;
struct sockaddr_storage;

namespace quillmarsh::rtc::net {

enum class Family : std::uint8_t { V4, V6 };

// An IPv4 or IPv6 address; IPv4 keeps its four bytes at the front.
class IpAddress {
public:
    IpAddress() = default;
    static IpAddress v4(std::array<std::uint8_t, 4> bytes);
    static IpAddress v6(std::array<std::uint8_t, 16> bytes);
    static IpAddress any(Family family);
    static IpAddress loopback(Family family);
    // Dotted IPv4 or RFC 4291 IPv6 text, without brackets or zone.
    static std::optional<IpAddress> parse(std::string_view text);

    Family family() const { return family_; }
    bool is_v4() const { return family_ == Family::V4; }
    // 4 or 16 bytes.
    std::size_t size() const { return is_v4() ? 4 : 16; }
    const std::uint8_t* data() const { return bytes_.data(); }
    bool is_unspecified() const;
    bool is_loopback() const;
    bool is_link_local() const;
    std::string to_string() const;

    auto operator<=>(const IpAddress&) const = default;

private:
    Family family_ = Family::V4;
    std::array<std::uint8_t, 16> bytes_{};
};

struct SocketAddress {
    IpAddress ip;
    std::uint16_t port = 0;

    Family family() const { return ip.family(); }
    // "1.2.3.4:5" or "[::1]:5".
    static std::optional<SocketAddress> parse(std::string_view text);
    std::string to_string() const;
    // Fills `out` and returns its length.
    unsigned to_sockaddr(sockaddr_storage& out) const;
    static std::optional<SocketAddress> from_sockaddr(const sockaddr* address);

    auto operator<=>(const SocketAddress&) const = default;
};

std::ostream& operator<<(std::ostream& out, const IpAddress& address);
std::ostream& operator<<(std::ostream& out, const SocketAddress& address);

}  // namespace quillmarsh::rtc::net

template <>
struct fmt::formatter<quillmarsh::rtc::net::IpAddress> : fmt::formatter<std::string_view> {
    auto format(const quillmarsh::rtc::net::IpAddress& a, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(a.to_string(), ctx);
    }
};

template <>
struct fmt::formatter<quillmarsh::rtc::net::SocketAddress> : fmt::formatter<std::string_view> {
    auto format(const quillmarsh::rtc::net::SocketAddress& a, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(a.to_string(), ctx);
    }
};
