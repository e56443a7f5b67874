// Bodies of the backend's answers to pairing, linking and heartbeats, under each kind of status.
// The first byte picks the status; the rest is the body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/api.hpp"
#include "link/heartbeat.hpp"
#include "quillmarsh/records/pairing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    if (size == 0) return 0;
    static constexpr long kStatuses[] = {200, 201, 204, 302, 400, 401, 403, 404, 409, 429, 500, 503};
    const long status = kStatuses[data[0] % std::size(kStatuses)];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    // Pairing and linking: what is accepted writes back and reads to the same record; a refusal
    // taken from the body carries both of its texts.
    const Result<http::Answer> answer = http::Answer{.status = status, .body = body};
    auto paired = host::api::classify_pairing_answer(answer);
    if (paired) {
        auto again = records::read_pair_response(json::to_json(*paired));
        if (!again || !(*again == *paired)) std::abort();
    } else if (paired.error().reason.empty() || paired.error().error.empty()) {
        std::abort();
    }

    auto beat = host::heartbeat::heartbeat_outcome(status, body);
    if (beat) {
        if (status >= 400 && status <= 599) std::abort();
        auto again = json::read<host::heartbeat::HeartbeatResponse>(json::to_json(*beat));
        if (!again || !(*again == *beat)) std::abort();
    }
    return 0;
}
