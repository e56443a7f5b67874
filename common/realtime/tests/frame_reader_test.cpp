#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "quillmarsh/realtime/frame_reader.hpp"
#include "quillmarsh/realtime/testing/fake_websocket.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "quillmarsh/testing/co_assert.hpp"

namespace quillmarsh::realtime {
namespace {

using namespace std::chrono_literals;
using Kind = WebsocketMessage::Kind;

struct Socket {
    testing::FakeConnector connector;
    std::shared_ptr<WebsocketConnection> connection;
    testing::FakeServerEnd* server = nullptr;

    runtime::awaitable<void> open() {
        // Named, not a temporary of the awaited call: GCC 12 destroys such a temporary twice.
        const WebsocketUrl url{};
        auto connected = co_await connector.connect(url);
        connection = connected.value();
        server = &connector.servers.at(0);
    }
};

std::string describe(const std::optional<Frame>& frame) {
    if (!frame) return "queue ended";
    if (!*frame) return "error: " + frame->error().message();
    switch ((*frame)->kind) {
        case Kind::Text: return "text " + (*frame)->data;
        case Kind::Binary: return "binary";
        case Kind::Close: return "close";
        case Kind::End: return "end";
    }
    return "?";
}

// What ends the socket is the last frame handed on: nothing is read past it and the queue ends.
TEST(FrameReader, HandsOnFramesInOrderUpToTheOneThatEndsTheSocket) {
    const struct {
        Frame last;
        std::string seen;
    } cases[] = {
        {fail("connection reset by peer"), "error: connection reset by peer"},
        {WebsocketMessage{.kind = Kind::Close}, "close"},
        {WebsocketMessage{.kind = Kind::End}, "end"},
    };
    for (const auto& c : cases) {
        runtime::VirtualClock clock;
        clock.set_auto_advance(true);
        runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
        std::vector<std::string> seen;
        rt.block_on([&]() -> runtime::awaitable<void> {
            Socket socket;
            co_await socket.open();
            FrameReader reader(socket.connection);
            socket.server->send_text("a");
            (void)socket.server->to_client.try_send(WebsocketMessage{.kind = Kind::Binary});
            (void)socket.server->to_client.try_send(c.last);
            socket.server->send_text("never read");
            for (int i = 0; i < 4; ++i) {
                auto frame = co_await runtime::timeout(1s, reader.frames().recv());
                CO_ASSERT_TRUE(frame.has_value());
                seen.push_back(describe(*frame));
            }
        }());
        EXPECT_EQ(seen, (std::vector<std::string>{"text a", "binary", c.seen, "queue ended"})) << c.seen;
    }
}

// A loop that ends while its socket is still open leaves no reader behind and the socket closed.
TEST(FrameReader, GoingEndsItsTaskAndClosesTheSocket) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    rt.block_on([&]() -> runtime::awaitable<void> {
        Socket socket;
        co_await socket.open();
        {
            FrameReader reader(socket.connection);
            socket.server->send_text("a");
            auto frame = co_await reader.frames().recv();
            EXPECT_EQ(describe(frame), "text a");
            co_await runtime::sleep(1s);  // the task now waits on the socket
            EXPECT_EQ(socket.connection.use_count(), 3);  // the reader and its task hold it too
        }
        co_await runtime::sleep(1s);
        EXPECT_EQ(socket.connection.use_count(), 1);
        EXPECT_EQ(socket.server->to_client.try_send(WebsocketMessage{}), runtime::TrySend::Closed);
    }());
}

}  // namespace
}  // namespace quillmarsh::realtime
