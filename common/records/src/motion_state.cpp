#include "quillmarsh/records/motion_state.hpp"

#include <cmath>

namespace quillmarsh::records {
namespace {

constexpr std::uint64_t kLargestCount = 9007199254740990u;  // 2^53 - 2

}  // namespace

bool motion_usable(const Motion& sample) {
    if (sample.epoch > kLargestCount || sample.seq < 1 || sample.seq > kLargestCount) return false;
    if (!std::isfinite(sample.x) || !std::isfinite(sample.y)) return false;
    if (sample.mode == PointerMode::Absolute) return sample.x >= 0 && sample.x <= 1 && sample.y >= 0 && sample.y <= 1;
    return std::fabs(sample.x) < 1e12 && std::fabs(sample.y) < 1e12;
}

void MotionReceiver::apply(const Motion& sample, std::vector<InputMessage>& out) {
    if (sample.epoch < expected_epoch_) return;
    if (sample.epoch > expected_epoch_) {
        bool later = !held_ || sample.epoch > held_->epoch || (sample.epoch == held_->epoch && sample.seq > held_->seq);
        if (later) held_ = sample;
        return;
    }
    if (last_applied_ && (sample.mode != last_applied_->mode || sample.seq <= last_applied_->seq)) return;
    if (sample.mode == PointerMode::Absolute) {
        out.emplace_back(input::MouseMove{sample.x, sample.y});
    } else if (last_applied_) {
        out.emplace_back(input::MouseRelative{sample.x - last_applied_->x, sample.y - last_applied_->y});
    } else {
        out.emplace_back(input::MouseRelative{sample.x, sample.y});
    }
    last_applied_ = sample;
}

std::vector<InputMessage> MotionReceiver::on_sample(const Motion& sample) {
    std::vector<InputMessage> out;
    if (closed_ || !motion_usable(sample)) return out;
    apply(sample, out);
    return out;
}

std::vector<InputMessage> MotionReceiver::on_edge(const packet::Edge& edge) {
    std::vector<InputMessage> out;
    if (closed_ || edge.epoch != expected_epoch_) return out;
    if (edge.motion && (!motion_usable(*edge.motion) || edge.motion->epoch != edge.epoch)) return out;
    if (edge.event && (std::holds_alternative<input::Probe>(*edge.event) || std::holds_alternative<input::MouseMove>(*edge.event) ||
                       std::holds_alternative<input::MouseRelative>(*edge.event))) {
        return out;
    }
    if (edge.motion) apply(*edge.motion, out);
    if (edge.event) out.push_back(*edge.event);
    ++expected_epoch_;
    last_applied_.reset();
    if (held_ && held_->epoch <= expected_epoch_) {
        Motion held = *held_;
        held_.reset();
        apply(held, out);
    }
    return out;
}

}  // namespace quillmarsh::records
