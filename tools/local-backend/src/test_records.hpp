#pragma once

// The bodies of the test switches under /_test/.

#include <cstdint>
#include <optional>
#include <string>

#include "quillmarsh/json/record.hpp"
#include "quillmarsh/local_backend/faults.hpp"

namespace quillmarsh::local_backend {

struct CodeOrder {
    std::optional<std::string> account_email;
    std::optional<std::string> device_name;
};

struct FaultOrder {
    std::string path;
    Fault::Kind kind = Fault::Kind::Status;
    std::uint32_t status = 500;
    std::optional<std::string> body;
};

struct PathOrder {
    std::optional<std::string> path;
};

struct DeviceOrder {
    std::string device_id;
};

struct AccountOrder {
    std::optional<std::string> email;
};

struct GrantOrder {
    std::string device_id;
    std::optional<std::string> session_id;
};

// A website connect link for the device; `realtimeUrl` in place of the service's own address.
struct ConnectLinkOrder {
    std::string device_id;
    std::optional<std::string> realtime_url;
};

// A viewer session's grant: the sealed ticket, its session id, and the 32-byte session key in base64.
struct GrantView {
    std::string session_id;
    std::string ticket;
    std::string session_key;
};

struct DeviceView {
    std::string device_id;
    std::string device_name;
    std::optional<std::string> account_email;
    std::uint64_t heartbeats = 0;
};

}  // namespace quillmarsh::local_backend

namespace quillmarsh::json {

template <>
struct Names<local_backend::Fault::Kind> {
    using K = local_backend::Fault::Kind;
    static constexpr std::array<std::pair<K, std::string_view>, 4> names{
        {{K::Status, "status"}, {K::BadBody, "bad-body"}, {K::Stall, "stall"}, {K::Close, "close"}}};
};

template <>
struct Record<local_backend::CodeOrder> {
    using R = local_backend::CodeOrder;
    static constexpr std::string_view name = "CodeOrder";
    static constexpr auto members = std::tuple{member("accountEmail", &R::account_email), member("deviceName", &R::device_name)};
};

template <>
struct Record<local_backend::FaultOrder> {
    using R = local_backend::FaultOrder;
    static constexpr std::string_view name = "FaultOrder";
    static constexpr auto members = std::tuple{member("path", &R::path), member("kind", &R::kind),
                                               member("status", &R::status, kDefaulted), member("body", &R::body)};
};

template <>
struct Record<local_backend::PathOrder> {
    using R = local_backend::PathOrder;
    static constexpr std::string_view name = "PathOrder";
    static constexpr auto members = std::tuple{member("path", &R::path)};
};

template <>
struct Record<local_backend::DeviceOrder> {
    using R = local_backend::DeviceOrder;
    static constexpr std::string_view name = "DeviceOrder";
    static constexpr auto members = std::tuple{member("deviceId", &R::device_id)};
};

template <>
struct Record<local_backend::AccountOrder> {
    using R = local_backend::AccountOrder;
    static constexpr std::string_view name = "AccountOrder";
    static constexpr auto members = std::tuple{member("email", &R::email)};
};

template <>
struct Record<local_backend::GrantOrder> {
    using R = local_backend::GrantOrder;
    static constexpr std::string_view name = "GrantOrder";
    static constexpr auto members = std::tuple{member("deviceId", &R::device_id), member("sessionId", &R::session_id)};
};

template <>
struct Record<local_backend::ConnectLinkOrder> {
    using R = local_backend::ConnectLinkOrder;
    static constexpr std::string_view name = "ConnectLinkOrder";
    static constexpr auto members = std::tuple{member("deviceId", &R::device_id), member("realtimeUrl", &R::realtime_url)};
};

template <>
struct Record<local_backend::GrantView> {
    using R = local_backend::GrantView;
    static constexpr std::string_view name = "Grant";
    static constexpr auto members = std::tuple{member("sessionId", &R::session_id), member("ticket", &R::ticket),
                                               member("sessionKey", &R::session_key)};
};

template <>
struct Record<local_backend::DeviceView> {
    using R = local_backend::DeviceView;
    static constexpr std::string_view name = "Device";
    static constexpr auto members = std::tuple{member("deviceId", &R::device_id), member("deviceName", &R::device_name),
                                               member("accountEmail", &R::account_email),
                                               member("heartbeats", &R::heartbeats)};
};

}  // namespace quillmarsh::json
