#include "quillmarsh/rtc/ice/candidate.hpp"

#include <charconv>

#include "quillmarsh/common/ascii.hpp"

namespace quillmarsh::rtc::ice {
namespace {

template <class T>
std::optional<T> read_number(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        if (end > at) fields.push_back(text.substr(at, end - at));
        at = end;
    }
    return fields;
}

std::optional<CandidateType> parse_type(std::string_view text) {
    if (text == "host") return CandidateType::Host;
    if (text == "srflx") return CandidateType::ServerReflexive;
    if (text == "prflx") return CandidateType::PeerReflexive;
    if (text == "relay") return CandidateType::Relay;
    return std::nullopt;
}

Error bad(std::string_view why) { return Error(fmt::format("bad candidate line: {}", why), ErrorKind::InvalidData); }

}  // namespace

std::string_view type_name(CandidateType type) {
    switch (type) {
        case CandidateType::Host: return "host";
        case CandidateType::ServerReflexive: return "srflx";
        case CandidateType::PeerReflexive: return "prflx";
        case CandidateType::Relay: return "relay";
    }
    return "host";
}

std::uint8_t type_preference(CandidateType type) {
    switch (type) {
        case CandidateType::Host: return 126;
        case CandidateType::PeerReflexive: return 110;
        case CandidateType::ServerReflexive: return 100;
        case CandidateType::Relay: return 0;
    }
    return 0;
}

std::uint32_t candidate_priority(CandidateType type, std::uint16_t local_preference, std::uint16_t component) {
    return (static_cast<std::uint32_t>(type_preference(type)) << 24) | (static_cast<std::uint32_t>(local_preference) << 8) |
           static_cast<std::uint32_t>(256 - component);
}

bool is_mdns_name(std::string_view address) {
    return address.size() > 6 && ascii::equals_ignoring_case(address.substr(address.size() - 6), ".local");
}

Result<Candidate> Candidate::parse(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("a=")) line.remove_prefix(2);
    if (line.starts_with("candidate:")) line.remove_prefix(10);
    auto f = split_fields(line);
    if (f.size() < 8) return fail(bad("fewer than eight fields"));
    Candidate c;
    c.foundation = std::string(f[0]);
    auto component = read_number<std::uint16_t>(f[1]);
    if (!component || *component == 0 || *component > 256) return fail(bad("component is not a number from 1 to 256"));
    c.component = *component;
    c.transport = ascii::lowercase(f[2]);
    auto priority = read_number<std::uint32_t>(f[3]);
    if (!priority) return fail(bad("priority is not a number"));
    c.priority = *priority;
    c.address = std::string(f[4]);
    if (!net::IpAddress::parse(c.address) && !is_mdns_name(c.address)) return fail(bad("address is neither IP nor mDNS name"));
    auto port = read_number<std::uint16_t>(f[5]);
    if (!port) return fail(bad("port is not a number"));
    c.port = *port;
    if (f[6] != "typ") return fail(bad("no \"typ\""));
    auto type = parse_type(f[7]);
    if (!type) return fail(bad("unknown candidate type"));
    c.type = *type;
    for (std::size_t i = 8; i + 1 < f.size(); i += 2) {
        if (f[i] == "raddr") {
            c.related_address = std::string(f[i + 1]);
        } else if (f[i] == "rport") {
            auto rport = read_number<std::uint16_t>(f[i + 1]);
            if (!rport) return fail(bad("rport is not a number"));
            c.related_port = *rport;
        } else {
            c.extensions.emplace_back(std::string(f[i]), std::string(f[i + 1]));
        }
    }
    return c;
}

std::string Candidate::to_sdp() const {
    std::string line = fmt::format("candidate:{} {} {} {} {} {} typ {}", foundation, component, transport, priority, address,
                                   port, type_name(type));
    if (related_address && related_port) line += fmt::format(" raddr {} rport {}", *related_address, *related_port);
    for (const auto& [name, value] : extensions) line += fmt::format(" {} {}", name, value);
    return line;
}

std::optional<net::SocketAddress> Candidate::socket_address() const {
    auto ip = net::IpAddress::parse(address);
    if (!ip) return std::nullopt;
    return net::SocketAddress{*ip, port};
}

std::optional<std::string_view> Candidate::ufrag() const {
    for (const auto& [name, value] : extensions)
        if (name == "ufrag") return value;
    return std::nullopt;
}

}  // namespace quillmarsh::rtc::ice
