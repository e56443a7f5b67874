#include "exchange/acknowledged_offset.hpp"

namespace quillmarsh::host::exchange {

bool raise_acknowledged(std::atomic<std::uint64_t>& acknowledged, std::uint64_t offset, std::uint64_t sent) {
    std::uint64_t current = acknowledged.load();
    while (current != kSendEnded && current <= offset && offset <= sent) {
        if (acknowledged.compare_exchange_weak(current, offset)) return true;
    }
    return false;
}

}  // namespace quillmarsh::host::exchange
