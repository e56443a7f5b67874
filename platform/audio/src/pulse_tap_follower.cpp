#include "pulse_tap_follower.hpp"

#include <algorithm>

#include "pulse_tap.hpp"

namespace quillmarsh::platform::audio_endpoints {

TapFollower::TapFollower(PulseConnection& connection, const PulseSink& sink)
    : connection_(connection), sink_(sink.index), tap_(tap_name(sink.name)) {
    pa_context_set_subscribe_callback(connection_.context(), on_event, this);
    if (pa_operation* op = pa_context_subscribe(connection_.context(), PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
}

TapFollower::~TapFollower() {
    pa_context_set_subscribe_callback(connection_.context(), nullptr, nullptr);
    for (pa_operation* op : lookups_) {
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
}

void TapFollower::on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* user) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) {
        return;
    }
    auto* self = static_cast<TapFollower*>(user);
    std::erase_if(self->lookups_, [](pa_operation* op) {
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) return false;
        pa_operation_unref(op);
        return true;
    });
    if (pa_operation* op = pa_context_get_sink_input_info(context, index, on_input, self)) self->lookups_.push_back(op);
}

void TapFollower::on_input(pa_context* context, const pa_sink_input_info* info, int eol, void* user) {
    auto* self = static_cast<TapFollower*>(user);
    // Only programs' streams: those of modules (a tap's own, which must not play into itself, among
    // them) have no client. Without a tap the move fails and the stream stays where it is.
    if (eol != 0 || info == nullptr || info->sink != self->sink_ || info->client == PA_INVALID_INDEX) return;
    if (pa_operation* op = pa_context_move_sink_input_by_name(context, info->index, self->tap_.c_str(), nullptr, nullptr)) {
        pa_operation_unref(op);
    }
}

}  // namespace quillmarsh::platform::audio_endpoints
