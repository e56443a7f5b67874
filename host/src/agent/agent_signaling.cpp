#include "agent/agent_signaling.hpp"

#include "config/config_paths.hpp"
#include "quillmarsh/records/signal.hpp"
#include "quillmarsh/trust_anchors/trust_anchors.hpp"
#include "signaling/signaling_client.hpp"
#include "signaling/used_ticket_file.hpp"

namespace quillmarsh::host::agent {
namespace {

class ClientChannel final : public SignalChannel {
public:
    explicit ClientChannel(signaling::SignalingClient client) : client_(std::move(client)) {}

    runtime::Receiver<json::Value>& inbound() override { return client_.inbound(); }

    Result<records::SignalMessage> open_signal(const json::Value& payload, std::uint64_t unix_seconds) override {
        return client_.gate().open_signal(payload, unix_seconds);
    }

    runtime::awaitable<void> send_signal(records::SignalMessage signal) override { co_await client_.send_signal(signal); }
    bool queue_signal(const records::SignalMessage& signal) override { return client_.queue_signal(signal); }

    void forget_signal_session(std::string_view session_id) override { client_.forget_signal_session(session_id); }
    bool joined() const override { return client_.joined(); }
    runtime::awaitable<void> stop() override { co_await client_.stop(); }

private:
    signaling::SignalingClient client_;
};

}  // namespace

Result<std::unique_ptr<SignalChannel>> start_real_signaling(const config::Pairing& pairing) {
    if (!pairing.realtime) return fail("the pairing has no realtime details");
    signaling::SignalingSettings settings;
    settings.ticket_public_key = trust_anchors::ticket_public_key();
    settings.device_key_label = trust_anchors::device_key_label();
    auto extra_roots = trust_anchors::extra_root_certificates();
    if (!extra_roots) return fail(std::move(extra_roots.error()));
    settings.websocket.extra_root_certificates = std::move(*extra_roots);
    auto folder = config::config_dir();
    if (!folder) return fail(std::move(folder.error()));
    settings.used_tickets_file = *folder / signaling::kUsedTicketsFileName;
    auto client = signaling::start_signaling({pairing.realtime->url, pairing.realtime->anon_key},
                                             pairing.signaling_channel, pairing.device_id, pairing.agent_token,
                                             std::move(settings));
    return std::make_unique<ClientChannel>(std::move(client));
}

}  // namespace quillmarsh::host::agent
