#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/realtime/websocket.hpp"

namespace quillmarsh::realtime::testing {

// The server's side of one fake connection: what the client wrote, and a way to talk back.
struct FakeServerEnd {
    runtime::Sender<Result<WebsocketMessage>> to_client;
    runtime::Receiver<std::string> from_client;

    void send_text(std::string text) const {
        (void)to_client.try_send(WebsocketMessage{.kind = WebsocketMessage::Kind::Text, .data = std::move(text)});
    }
    std::vector<std::string> written() const {
        std::vector<std::string> frames;
        while (auto frame = from_client.try_recv()) frames.push_back(std::move(*frame));
        return frames;
    }
};

class FakeConnection final : public WebsocketConnection {
public:
    FakeConnection(runtime::Receiver<Result<WebsocketMessage>> incoming, runtime::Sender<std::string> outgoing)
        : incoming_(std::move(incoming)), outgoing_(std::move(outgoing)) {}

    runtime::awaitable<Result<void>> write_text(std::string text) override {
        if (outgoing_.try_send(std::move(text)) != runtime::TrySend::Sent) co_return fail("broken pipe");
        co_return Result<void>{};
    }
    runtime::awaitable<Result<WebsocketMessage>> read() override {
        auto next = co_await incoming_.recv();
        if (!next) co_return WebsocketMessage{};
        co_return std::move(*next);
    }
    void close() override { incoming_.close(); }

private:
    runtime::Receiver<Result<WebsocketMessage>> incoming_;
    runtime::Sender<std::string> outgoing_;
};

// Hands out fake connections, or fails or stalls as a test asks; remembers every attempt's time.
class FakeConnector final : public WebsocketConnector {
public:
    enum class Mode { Open, Refuse, Stall };

    Mode mode = Mode::Open;
    std::vector<runtime::Instant> attempts;
    std::vector<FakeServerEnd> servers;
    std::vector<WebsocketUrl> urls;

    runtime::awaitable<Result<std::shared_ptr<WebsocketConnection>>> connect(const WebsocketUrl& url) override {
        attempts.push_back(runtime::now());
        urls.push_back(url);
        if (mode == Mode::Refuse) co_return fail("connection refused");
        if (mode == Mode::Stall) co_await runtime::sleep(std::chrono::hours(1));
        auto [to_client, incoming] = runtime::unbounded<Result<WebsocketMessage>>();
        auto [outgoing, from_client] = runtime::unbounded<std::string>();
        servers.push_back(FakeServerEnd{std::move(to_client), std::move(from_client)});
        co_return std::make_shared<FakeConnection>(std::move(incoming), std::move(outgoing));
    }
};

}  // namespace quillmarsh::realtime::testing
