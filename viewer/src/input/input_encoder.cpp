#include "input/input_encoder.hpp"

#include <cmath>

#include "quillmarsh/json/write.hpp"

namespace quillmarsh::viewer::input {
namespace {

json::Value number(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

json::Value sample_value(const Motion& motion) {
    json::Object members;
    members.reserve(6);
    json::Value out(std::move(members));
    out.set("epoch", json::Value(motion.epoch));
    out.set("mode", json::Value(motion.mode == records::PointerMode::Absolute ? "absolute" : "relative"));
    out.set("seq", json::Value(motion.seq));
    out.set("t", json::Value("motion"));
    out.set("x", number(motion.x));
    out.set("y", number(motion.y));
    return out;
}

// The viewer writes a controller's missing kind as null, so every `gp` has the same members.
json::Value event_value(const std::optional<InputMessage>& event) {
    json::Value value = records::input_message_value(event);
    if (event) {
        if (const auto* pad = std::get_if<records::input::Gamepad>(&*event); pad && !pad->k) value.set("k", json::Value(nullptr));
    }
    return value;
}

}  // namespace

std::vector<OutgoingInput> InputEncoder::encode_input_message(InputMessage message, Instant now) {
    std::vector<OutgoingInput> out;
    if (!started_) {
        started_ = true;
        out.push_back({InputChannel::Input, input_edge_message(std::nullopt)});
    }
    if (std::holds_alternative<records::input::Probe>(message)) {
        out.push_back({InputChannel::Input, records::serialize_input_message(message)});
    } else if (const auto* move = std::get_if<records::input::MouseMove>(&message)) {
        record_motion_sample(records::PointerMode::Absolute, move->x, move->y, now, out);
    } else if (const auto* rel = std::get_if<records::input::MouseRelative>(&message)) {
        record_motion_sample(records::PointerMode::Relative, rel->dx, rel->dy, now, out);
    } else {
        out.push_back({InputChannel::Input, input_edge_message(std::move(message))});
    }
    return out;
}

void InputEncoder::record_motion_sample(records::PointerMode mode, double a, double b, Instant now,
                                        std::vector<OutgoingInput>& out) {
    if (last_ && last_->mode != mode) out.push_back({InputChannel::Input, input_edge_message(std::nullopt)});
    double x = a, y = b;
    if (mode == records::PointerMode::Relative && last_) {
        x += last_->x;
        y += last_->y;
    }
    const std::uint64_t seq = last_ ? last_->seq + 1 : 1;
    last_ = Motion{.epoch = epoch_, .seq = seq, .mode = mode, .x = x, .y = y};
    pending_ = last_;
    checkpoint_due_ = now + kCheckpointRest;
}

std::string InputEncoder::input_edge_message(const std::optional<InputMessage>& event) {
    checkpoint_due_.reset();
    json::Object members;
    members.reserve(4);
    json::Value edge(std::move(members));
    edge.set("epoch", json::Value(epoch_));
    edge.set("event", event_value(event));
    edge.set("motion", last_ ? sample_value(*last_) : json::Value(nullptr));
    edge.set("t", json::Value("input-edge"));
    ++epoch_;
    last_.reset();
    pending_.reset();
    return json::to_sorted_text(edge);
}

std::optional<std::string> InputEncoder::take_motion_sample() {
    if (!pending_) return std::nullopt;
    std::string text = json::to_sorted_text(sample_value(*pending_));
    pending_.reset();
    return text;
}

std::optional<std::string> InputEncoder::motion_checkpoint_message(Instant now) {
    if (!checkpoint_due_ || now < *checkpoint_due_) return std::nullopt;
    checkpoint_due_.reset();
    if (!last_) return std::nullopt;
    pending_.reset();
    json::Object members;
    members.reserve(2);
    json::Value checkpoint(std::move(members));
    checkpoint.set("motion", sample_value(*last_));
    checkpoint.set("t", json::Value("motion-checkpoint"));
    return json::to_sorted_text(checkpoint);
}

}  // namespace quillmarsh::viewer::input
