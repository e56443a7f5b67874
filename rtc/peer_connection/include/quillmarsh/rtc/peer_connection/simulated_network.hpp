#pragma once

// Peer connections of the stack on a simulated network, in the runtime's time (virtual in tests):
// negotiation, ICE, DTLS, SRTP and SCTP all run as in the programs, only the sockets are
// simulated. For tests that connect a host and a viewer session in virtual time:
//
//   runtime::VirtualClock clock;  clock.set_auto_advance(true);  runtime::Runtime rt({.worker_threads = 0});
//   SimulatedNetwork network({.latency = 20ms});
//   PeerConnectionFactory factory = network.factory();   // each connection gets an address of its own
//   rt.block_on(host_and_viewer(factory));               // connects in milliseconds of CPU

#include <memory>

#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"

namespace quillmarsh::rtc::peer_connection {

class SimulatedNetwork {
public:
    struct Settings {
        runtime::Duration latency = std::chrono::milliseconds(10);
        double loss = 0.0;
        unsigned seed = 7;
    };
    SimulatedNetwork();
    explicit SimulatedNetwork(Settings settings);
    ~SimulatedNetwork();
    SimulatedNetwork(const SimulatedNetwork&) = delete;
    SimulatedNetwork& operator=(const SimulatedNetwork&) = delete;

    // Connections made inside a runtime task; the network runs as a task of that runtime.
    PeerConnectionFactory factory();
    void set_loss(double loss);
    // While cut, every datagram is lost.
    void set_cut(bool cut);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quillmarsh::rtc::peer_connection
