#include "signaling/signaling_client.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "signaling/used_ticket_file.hpp"

namespace quillmarsh::host::signaling {

namespace {

inline constexpr log::Target kLog{"quillmarsh_host::signaling"};

}  // namespace

SignalingClient::SignalingClient(SignalGate gate, runtime::Sender<json::Value> outbound,
                                 runtime::Receiver<json::Value> inbound, std::shared_ptr<std::atomic<bool>> joined)
    : gate_(std::move(gate)), outbound_(std::move(outbound)), inbound_(std::move(inbound)), joined_(std::move(joined)) {}

runtime::awaitable<void> SignalingClient::send_signal(const SignalMessage& message) {
    auto envelope = gate_.seal_signal_message(message);
    if (!envelope) co_return;
    // The host's bye and busy end a session, whether it was replaced, refused or failed: its keys go now,
    // so sessions the agent does not forget itself cannot fill the gate.
    if (ends_session(message)) gate_.forget_signal_session(signal_session_id(message));
    // A full queue (the channel is reconnecting) holds the sender back: a dropped candidate would
    // spoil the session's set-up.
    if (!co_await outbound_.send(std::move(*envelope))) log::warn(kLog, "signaling task is gone; message dropped");
}

bool SignalingClient::queue_signal(const SignalMessage& message) {
    auto envelope = gate_.seal_signal_message(message);
    if (!envelope) return false;
    if (ends_session(message)) gate_.forget_signal_session(signal_session_id(message));
    if (outbound_.try_send(std::move(*envelope)) == runtime::TrySend::Sent) return true;
    log::warn(kLog, "the signaling queue cannot take the message; dropped");
    return false;
}

runtime::awaitable<void> SignalingClient::stop() {
    if (!task_.valid()) co_return;
    inbound_.close();
    const bool flush = joined_->load();
    outbound_ = {};  // the task writes what is queued, then ends
    if (flush) {
        auto written = co_await runtime::timeout(kFlushLimit, task_.join());
        if (written) {
            task_.detach();
            co_return;
        }
    }
    task_.abort();
    auto ended = co_await runtime::timeout(kStopLimit, task_.join());
    if (!ended) log::warn(kLog, "the signaling task did not end in time");
    task_.detach();
}

SignalingClient start_signaling(RealtimeEndpoint realtime, std::string channel, std::string device_id,
                                std::string_view agent_token, SignalingSettings settings) {
    GateSettings gate_settings{.device_id = std::move(device_id), .ticket_public_key = settings.ticket_public_key};
    if (!settings.used_tickets_file.empty()) {
        keep_used_tickets_in(settings.used_tickets_file, gate_settings, unix_time_seconds());
    }
    SignalGate gate(derive_device_key(agent_token, settings.device_key_label), std::move(gate_settings));
    auto [outbound_tx, outbound_rx] = runtime::bounded<json::Value>(kSignalQueueCapacity);
    auto [inbound_tx, inbound_rx] = runtime::bounded<json::Value>(kSignalQueueCapacity);
    auto joined = std::make_shared<std::atomic<bool>>(false);
    settings.websocket.longest_message = kLongestChannelText;
    std::shared_ptr<WebsocketConnector> connector =
        settings.connector ? settings.connector : make_websocket_connector(std::move(settings.websocket));
    auto task = runtime::spawn(host_signaling_task(SignalingTaskInputs{.realtime = std::move(realtime),
                                                                       .channel = std::move(channel),
                                                                       .connector = std::move(connector),
                                                                       .outbound = std::move(outbound_rx),
                                                                       .inbound = std::move(inbound_tx),
                                                                       .joined = joined}));
    SignalingClient client(std::move(gate), std::move(outbound_tx), std::move(inbound_rx), std::move(joined));
    client.keep_task(std::move(task));
    return client;
}

}  // namespace quillmarsh::host::signaling
