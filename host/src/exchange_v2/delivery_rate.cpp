#include "exchange_v2/delivery_rate.hpp"

#include <algorithm>

namespace quillmarsh::host::exchange_v2 {

namespace {
constexpr auto kDeliverySpan = std::chrono::seconds(2);
}  // namespace

void DeliveryRate::acknowledged(runtime::Instant now, std::uint64_t offset) {
    if (offset <= marks_.back().offset) return;
    marks_.push_back({now, offset});
    while (marks_.size() > 2 && now - marks_[1].at >= kDeliverySpan) marks_.pop_front();
}

std::optional<std::uint64_t> DeliveryRate::bytes_per_second() const {
    if (marks_.size() < 2) return std::nullopt;
    const double span = std::chrono::duration<double>(marks_.back().at - marks_.front().at).count();
    if (span <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(static_cast<double>(marks_.back().offset - marks_.front().offset) / span);
}

std::uint64_t queueing_pace(std::uint64_t limited, std::optional<std::uint64_t> delivered, std::uint64_t ceiling) {
    if (!delivered) return limited;
    const auto share = static_cast<std::uint64_t>(kQueueingShare * static_cast<double>(*delivered));
    return std::min(ceiling, std::max(limited, share));
}

}  // namespace quillmarsh::host::exchange_v2
