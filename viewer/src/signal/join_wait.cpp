#include "signal/join_wait.hpp"

#include <fmt/format.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/realtime/phoenix_frames.hpp"
#include "quillmarsh/realtime/realtime_url.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::signal {
namespace {

constexpr log::Target kLog{"quillmarsh_client::signal"};

using realtime::InboundFrame;
using realtime::WebsocketMessage;

}  // namespace

std::string signal_topic(const grant::SessionGrant& grant) { return "realtime:" + grant.channel; }

runtime::awaitable<Result<void>> await_join_reply(realtime::WebsocketConnection& connection, std::string topic) {
    const runtime::Instant deadline = runtime::now() + kJoinReplyLimit;
    while (true) {
        auto reading = connection.read();
        auto read = co_await runtime::timeout_at(deadline, std::move(reading));
        if (!read) co_return fail("the Quillmarsh service did not respond");
        Result<WebsocketMessage>& message = *read;
        if (!message) co_return fail(std::move(message.error()));
        if (message->kind == WebsocketMessage::Kind::End) co_return fail("signaling closed before the join completed");
        if (message->kind != WebsocketMessage::Kind::Text) continue;
        const InboundFrame frame = realtime::read_inbound_frame(message->data);
        if (frame.kind != InboundFrame::Kind::Reply || frame.topic != topic) continue;
        if (!frame.ok) co_return fail(fmt::format("channel join rejected: {}", frame.detail));
        co_return Result<void>{};
    }
}

runtime::awaitable<Result<std::shared_ptr<realtime::WebsocketConnection>>> open_joined_connection(
    realtime::WebsocketConnector& connector, grant::SessionGrant grant) {
    auto url = realtime::realtime_websocket_url(grant.realtime_url, grant.anon_key);
    if (!url) co_return fail(std::move(url.error()));
    auto connecting = connector.connect(*url);
    auto connection = co_await std::move(connecting);
    if (!connection) co_return fail(std::move(connection.error()).context("could not connect to the Quillmarsh service"));
    const std::string topic = signal_topic(grant);
    auto writing = (*connection)->write_text(realtime::join_frame(topic, grant.anon_key, 1));
    auto written = co_await std::move(writing);
    if (!written) co_return fail(std::move(written.error()));
    auto waiting = await_join_reply(**connection, topic);
    auto joined = co_await std::move(waiting);
    if (!joined) co_return fail(std::move(joined.error()));
    log::info(kLog, "signaling joined {}", topic);
    co_return std::move(*connection);
}

}  // namespace quillmarsh::viewer::signal
