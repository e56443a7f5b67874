#include "port_mapping/status.hpp"

#include <fmt/format.h>

namespace quillmarsh::host::port_mapping {
namespace {

std::string_view method_words(MappingMethod method) {
    switch (method) {
    case MappingMethod::Pcp:
        return "via PCP ";
    case MappingMethod::NatPmp:
        return "via NAT-PMP ";
    case MappingMethod::Upnp:
        return "via UPnP ";
    }
    return "";
}

std::string not_reachable_text(const MappingFinding& finding) {
    constexpr std::uint16_t port = ports::kHostUdpPort;
    if (std::holds_alternative<FindingTurnedOff>(finding)) {
        return fmt::format("not reachable from other networks: router port mapping is turned off "
                           "(QUILLMARSH_DISABLE_PORT_MAPPING); forward UDP {} to this computer",
                           port);
    }
    if (const auto* refused = std::get_if<FindingRefused>(&finding)) {
        return fmt::format("not reachable from other networks: the router refused port forwarding ({}); forward UDP "
                           "{} to this computer",
                           refused->text, port);
    }
    if (const auto* double_nat = std::get_if<FindingDoubleNat>(&finding)) {
        return fmt::format("not reachable from other networks: the router's own internet address {} is not public "
                           "(another NAT sits in front of it)",
                           double_nat->address);
    }
    return fmt::format("not reachable from other networks: the router offers no port forwarding (enable UPnP or "
                       "forward UDP {} to this computer)",
                       port);
}

}  // namespace

MappingFinding finding_of(const MappingOutcome& outcome) {
    if (const auto* mapped = std::get_if<Mapped>(&outcome)) {
        return FindingMapped{mapped->mapping.external, mapped->mapping.method};
    }
    if (const auto* double_nat = std::get_if<DoubleNat>(&outcome)) return FindingDoubleNat{double_nat->address};
    if (const auto* refused = std::get_if<Refused>(&outcome)) return FindingRefused{refused->text, refused->external.has_value()};
    return FindingNoForwarding{};
}

std::optional<bool> double_nat_of(const MappingFinding& finding) {
    if (std::holds_alternative<FindingMapped>(finding)) return false;
    if (std::holds_alternative<FindingDoubleNat>(finding)) return true;
    if (const auto* refused = std::get_if<FindingRefused>(&finding); refused && refused->external_public) return false;
    return std::nullopt;
}

PublishedStatus build_status(const CycleFindings& findings) {
    PublishedStatus out;
    ports::ReachabilityStatus& status = out.status;
    status.ipv6 = findings.ipv6;
    status.checked_at_ms = findings.checked_at_ms;
    if (!findings.local) {
        out.text = "reachability from other networks unknown: no IPv4 route to the internet";
        return out;
    }
    status.double_nat = double_nat_of(findings.finding);
    const auto reachable = [&](std::string method, std::string_view words, const rtc::net::SocketAddress& address,
                               std::string_view suffix) {
        status.state = "anywhere";
        status.method = std::move(method);
        status.public_address = address.to_string();
        out.text = fmt::format("reachable from other networks {}at {}{}", words, address, suffix);
    };
    if (const auto* mapped = std::get_if<FindingMapped>(&findings.finding)) {
        reachable(std::string(method_name(mapped->method)), method_words(mapped->method), mapped->external, "");
        return out;
    }
    const auto* open = findings.probe ? std::get_if<ProbeOpen>(&*findings.probe) : nullptr;
    if (open != nullptr) {
        reachable("open", "", open->mapped, " (inbound UDP arrives without a router mapping)");
        return out;
    }
    status.state = "limited";
    out.text = not_reachable_text(findings.finding);
    if (std::holds_alternative<FindingDoubleNat>(findings.finding)) return out;
    if (const auto* filtered = findings.probe ? std::get_if<ProbeFiltered>(&*findings.probe) : nullptr) {
        status.public_address = rtc::net::SocketAddress{filtered->mapped.ip, ports::kHostUdpPort}.to_string();
    }
    return out;
}

bool has_global_ipv6(std::span<const rtc::net::IpAddress> addresses) {
    for (const rtc::net::IpAddress& address : addresses) {
        if (address.is_v4()) continue;
        const std::uint8_t* b = address.data();
        if (b[0] < 0x20 || b[0] > 0x3F) continue;
        if (b[0] == 0x20 && b[1] == 0x02) continue;                                // 2002::/16
        if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) continue;  // 2001:db8::/32
        if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00) continue;  // 2001::/32
        return true;
    }
    return false;
}

}  // namespace quillmarsh::host::port_mapping
