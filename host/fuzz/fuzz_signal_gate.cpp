// The signal gate before a viewer is trusted: envelopes with forged or damaged tickets, seals and
// sequence numbers. The input is a series of lines; each line either is an envelope as JSON, or,
// after a leading '#', replaces one member of a well-sealed hello ("0"..."4" picks sessionId, iv,
// data, ticket, type) before it is opened, so damage reaches every check in turn.
#include <cstdint>
#include <string>
#include <string_view>

#include "quillmarsh/json/json.hpp"
#include "signaling/device_key.hpp"
#include "signaling/signal_gate.hpp"
#include "signaling/viewer.hpp"

namespace {

using namespace quillmarsh;
using namespace quillmarsh::host::signaling;

constexpr std::string_view kMembers[] = {"sessionId", "iv", "data", "ticket", "type"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const testing::Viewer viewer = testing::Viewer::granted("fuzz-session");
    static const std::string ticket_key = local_backend::ticket_public_key(local_backend::test_ticket_signing_key());
    SignalGate gate(derive_device_key(testing::kAgentToken, local_backend::kTestDeviceKeyLabel),
                    GateSettings{.device_id = std::string(testing::kDeviceId), .ticket_public_key = ticket_key});
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::uint64_t seq = 1;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        json::Value envelope;
        if (line.size() >= 2 && line[0] == '#') {
            envelope = viewer.seal(seq % 3 == 0 ? "offer" : "hello", seq);
            const std::size_t which = static_cast<unsigned char>(line[1]) % std::size(kMembers);
            if (auto replacement = json::parse(line.substr(2))) {
                envelope.set(kMembers[which], std::move(*replacement));
            } else if (line.size() > 2) {
                envelope.set(kMembers[which], json::Value(std::string(line.substr(2))));
            }
            ++seq;
        } else if (auto parsed = json::parse(line)) {
            envelope = std::move(*parsed);
        } else {
            continue;
        }
        (void)gate.open_signal(envelope, testing::kNow);
    }
    return 0;
}
