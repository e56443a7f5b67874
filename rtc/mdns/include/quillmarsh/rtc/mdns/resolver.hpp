#pragma once

// A query-only multicast DNS resolver (RFC 6762) for the ".local" names of remote ICE candidates.
// It never answers queries and never announces a name. Sans-I/O: queries out, responses in.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/rtc/net/time.hpp"

namespace quillmarsh::rtc::mdns {

using quillmarsh::ByteView;

inline constexpr std::chrono::seconds kDefaultTimeout{5};

struct Resolved {
    std::string name;
    net::IpAddress address;
};
struct NotResolved {
    std::string name;
};
using Event = std::variant<Resolved, NotResolved>;

// One question for `name` (A when `v6` is false, else AAAA), with the unicast-response bit set.
Bytes encode_query(std::string_view name, bool v6, std::uint16_t id = 0);

struct Answer {
    std::string name;
    net::IpAddress address;
};
// The A and AAAA records in the answer and additional sections of a response; nothing for a query
// or a malformed message.
std::vector<Answer> parse_answers(ByteView packet);

class Resolver {
public:
    explicit Resolver(Duration timeout = kDefaultTimeout, Duration retry = std::chrono::seconds(1))
        : timeout_(timeout), retry_(retry) {}

    // Starts resolving `name`; a name already being resolved is not asked again.
    void resolve(std::string_view name, Instant now);
    void handle_packet(ByteView packet, Instant now);
    void handle_timeout(Instant now);
    std::optional<Instant> poll_timeout() const;
    // A query for the multicast group (or the test responder the caller points at).
    std::optional<Bytes> poll_transmit();
    std::optional<Event> poll_event();

private:
    struct Pending {
        Instant deadline;
        Instant next_query;
    };
    void query(const std::string& name, Pending& pending, Instant now);

    Duration timeout_;
    Duration retry_;
    std::map<std::string, Pending> pending_;  // by lower-case name
    std::deque<Bytes> transmits_;
    std::deque<Event> events_;
};

}  // namespace quillmarsh::rtc::mdns
