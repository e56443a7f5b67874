#include "signal/signal_session.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "signal/signal_channel.hpp"

namespace quillmarsh::viewer::signal {
namespace {

namespace sig = records::signal;

class EndedSession final : public ports::Session {
public:
    void close_exchange() override {}
    void stop() override {}
};

std::string ending_text(const std::optional<SignalMessage>& first) {
    if (!first) return "The host did not answer in time";
    if (const auto* busy = std::get_if<sig::Busy>(&*first)) return fmt::format("Host busy: {}", busy->reason);
    if (std::holds_alternative<sig::Bye>(*first)) return "The host ended the session";
    return "The host did not answer in time";
}

}  // namespace

std::shared_ptr<realtime::WebsocketConnector> viewer_websocket_connector() {
    realtime::WebsocketSettings settings{.idle_limit = std::nullopt};
#ifdef QUILLMARSH_TEST_HOOKS
    if (const char* ca_file = std::getenv("QUILLMARSH_TEST_CA_FILE"); ca_file && *ca_file) {
        if (auto pem = read_file(ca_file)) settings.extra_root_certificates = std::move(*pem);
    }
#endif
    return realtime::make_websocket_connector(std::move(settings));
}

runtime::awaitable<Result<std::unique_ptr<ports::Session>>> run_signal_session(
    std::shared_ptr<realtime::WebsocketConnector> connector, const ports::SessionGrant& grant,
    std::shared_ptr<ports::SessionSink> sink) {
    auto cipher = SignalCipher::create(grant);
    if (!cipher) co_return fail(std::move(cipher.error()));
    auto handle = std::make_shared<SharedCipher>(std::move(*cipher));
    auto connecting = connect_signaling(std::move(connector), grant, std::move(handle));
    auto channel = co_await std::move(connecting);
    if (!channel) co_return fail(std::move(channel.error()));
    (void)channel->to_host.try_send(sig::Hello{.from = "viewer", .session_id = grant.session_id});
    std::optional<SignalMessage> first;
    const runtime::Instant deadline = runtime::now() + kHostAnswerLimit;
    for (;;) {
        auto event = co_await runtime::select(channel->from_host.recv(), runtime::sleep_until(deadline));
        if (event.index() == 1) break;
        auto received = std::get<0>(std::move(event));
        if (!received) break;
        // Only a busy or a bye ends this stand-in; an answer would start media, which comes later.
        if (std::holds_alternative<sig::Busy>(*received) || std::holds_alternative<sig::Bye>(*received)) {
            first = std::move(*received);
            break;
        }
    }
    (void)channel->to_host.try_send(sig::Bye{.from = "viewer", .session_id = grant.session_id});
    { auto closing = std::move(channel->to_host); }
    co_await runtime::sleep(std::chrono::milliseconds(200));  // lets the bye go out before the connection drops
    sink->deliver_session_event(ports::event::Ended{ending_text(first)});
    co_return std::unique_ptr<ports::Session>(std::make_unique<EndedSession>());
}

}  // namespace quillmarsh::viewer::signal
