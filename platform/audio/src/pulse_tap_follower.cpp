#include "pulse_tap_follower.hpp"

#include <algorithm>

#include "pulse_tap.hpp"

namespace quillmarsh::platform::audio_endpoints {
namespace {

void forget(pa_operation* op) {
    if (op != nullptr) pa_operation_unref(op);
}

}  // namespace

TapFollower::TapFollower(PulseConnection& connection, const PulseSink& sink, pa_stream* loopback)
    : connection_(connection),
      loopback_(loopback),
      sink_(sink.index),
      monitor_(sink.monitor_index),
      sink_name_(sink.name),
      tap_(tap_name(sink.name)) {
    pa_context_set_subscribe_callback(connection_.context(), on_event, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK);
    forget(pa_context_subscribe(connection_.context(), mask, nullptr, nullptr));
}

TapFollower::~TapFollower() {
    pa_context_set_subscribe_callback(connection_.context(), nullptr, nullptr);
    for (pa_operation* op : lookups_) {
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
}

void TapFollower::track(pa_operation* op) {
    std::erase_if(lookups_, [](pa_operation* done) {
        if (pa_operation_get_state(done) == PA_OPERATION_RUNNING) return false;
        pa_operation_unref(done);
        return true;
    });
    if (op != nullptr) lookups_.push_back(op);
}

void TapFollower::on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* user) {
    auto* self = static_cast<TapFollower*>(user);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && kind == PA_SUBSCRIPTION_EVENT_NEW) {
        self->track(pa_context_get_sink_input_info(context, index, on_input, self));
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_CHANGE && index == self->sink_) {
        self->track(pa_context_get_sink_info_by_index(context, index, on_sink, self));
    }
}

void TapFollower::on_input(pa_context* context, const pa_sink_input_info* info, int eol, void* user) {
    auto* self = static_cast<TapFollower*>(user);
    // Only programs' streams: those of modules (a tap's own, which must not play into itself, among
    // them) have no client. Without a tap the move fails and the stream stays where it is.
    if (eol != 0 || info == nullptr || info->sink != self->sink_ || info->client == PA_INVALID_INDEX) return;
    forget(pa_context_move_sink_input_by_name(context, info->index, self->tap_.c_str(), nullptr, nullptr));
}

void TapFollower::on_sink(pa_context* context, const pa_sink_info* info, int eol, void* user) {
    auto* self = static_cast<TapFollower*>(user);
    // A muted sink's own monitor records silence; a loopback elsewhere already (on the tap) hears it.
    if (eol != 0 || info == nullptr || info->mute == 0 || pa_stream_get_device_index(self->loopback_) != self->monitor_) return;
    self->track(pa_context_get_sink_info_by_name(context, self->tap_.c_str(), on_tap, self));
}

void TapFollower::on_tap(pa_context* context, const pa_sink_info* info, int eol, void* user) {
    auto* self = static_cast<TapFollower*>(user);
    if (info != nullptr) return self->move_onto_tap(context);
    if (eol >= 0 || self->making_tap_) return;  // the listing's end, or a tap on its way
    const std::string arguments = tap_module_arguments(self->sink_name_);
    pa_operation* op = pa_context_load_module(context, "module-remap-sink", arguments.c_str(), on_tap_made, self);
    self->making_tap_ = op != nullptr;
    self->track(op);
}

void TapFollower::on_tap_made(pa_context* context, std::uint32_t module, void* user) {
    auto* self = static_cast<TapFollower*>(user);
    self->making_tap_ = false;
    if (module != PA_INVALID_INDEX) self->move_onto_tap(context);
}

void TapFollower::move_onto_tap(pa_context* context) {
    const std::string monitor = tap_ + ".monitor";  // a sink's monitor is named after it
    forget(pa_context_move_source_output_by_name(context, pa_stream_get_index(loopback_), monitor.c_str(), nullptr, nullptr));
    track(pa_context_get_sink_input_info_list(context, on_input, this));
}

}  // namespace quillmarsh::platform::audio_endpoints
