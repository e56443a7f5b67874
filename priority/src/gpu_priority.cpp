#include "gpu_priority.hpp"

#include <cstdint>

#include "admission.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"

namespace quillmarsh::priority {

void serve_gpu_priority(platform::PipeConnection connection) {
    auto client = allowed_client(connection);
    const bool raised =
        client && platform::set_gpu_priority_class(client->pidfd(), platform::kGpuPriorityRealtime).has_value();
    const std::uint8_t reply[] = {raised ? platform::kGpuPriorityGranted : platform::kGpuPriorityRefused};
    (void)connection.write_all(reply);
    if (!raised) return;
    std::uint8_t discarded[1];
    for (;;) {
        auto n = connection.read_some(discarded);
        if (!n || *n == 0) break;
    }
    // Through the pidfd of the raise, without asking the list again: an edited list must not
    // leave the class raised, and a reused pid must not be touched.
    (void)platform::set_gpu_priority_class(client->pidfd(), platform::kGpuPriorityNormal);
}

}  // namespace quillmarsh::priority
