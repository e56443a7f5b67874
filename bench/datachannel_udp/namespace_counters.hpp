#pragma once

#include <chrono>
#include <cstdint>

namespace quillmarsh::bench {

// What the private network namespace and this process counted so far.
struct Counters {
    std::uint64_t receive_buffer_drops = 0;  // RcvbufErrors of /proc/net/snmp's Udp line
    std::uint64_t loopback_bytes = 0;        // every packet between the namespace's addresses, IP headers included
    std::uint64_t loopback_packets = 0;
    std::chrono::nanoseconds cpu{};          // user and system time of this process
};

Counters read_counters();
Counters operator-(const Counters& after, const Counters& before);

}  // namespace quillmarsh::bench
