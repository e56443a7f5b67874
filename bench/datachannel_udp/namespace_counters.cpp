#include "namespace_counters.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace quillmarsh::bench {
namespace {

// The value under `name` in the Udp lines of /proc/net/snmp (a line of names, then one of values).
std::uint64_t udp_counter(const std::string& name) {
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names)) {
        if (!names.starts_with("Udp: ") || !std::getline(snmp, values)) continue;
        std::istringstream n(names), v(values);
        std::string key, value;
        while (n >> key && v >> value)
            if (key == name) return std::stoull(value);
    }
    return 0;
}

struct Sent {
    std::uint64_t bytes = 0, packets = 0;
};

// What the loopback interface sent, from /proc/net/dev, which (unlike /sys) shows the reader's namespace.
Sent loopback_sent() {
    std::ifstream dev("/proc/net/dev");
    std::string line;
    while (std::getline(dev, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream name(line.substr(0, colon));
        std::string interface;
        if (!(name >> interface) || interface != "lo") continue;
        std::istringstream fields(line.substr(colon + 1));
        std::vector<std::uint64_t> values(9);
        for (auto& v : values) fields >> v;
        std::uint64_t packets = 0;
        fields >> packets;
        // Receive: bytes packets errs drop fifo frame compressed multicast; then transmit bytes, packets.
        return {values[8], packets};
    }
    return {};
}

std::chrono::nanoseconds to_duration(const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
}

}  // namespace

Counters read_counters() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    Sent sent = loopback_sent();
    return {udp_counter("RcvbufErrors"), sent.bytes, sent.packets, to_duration(usage.ru_utime) + to_duration(usage.ru_stime)};
}

Counters operator-(const Counters& after, const Counters& before) {
    return {after.receive_buffer_drops - before.receive_buffer_drops, after.loopback_bytes - before.loopback_bytes,
            after.loopback_packets - before.loopback_packets, after.cpu - before.cpu};
}

}  // namespace quillmarsh::bench
