// The host's file sender in virtual time on a test channel: window, send buffer, stall, pacing and the end marks.

#include <gtest/gtest.h>

#include "exchange/acknowledged_offset.hpp"
#include "exchange_v2/file_sender.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "support/test_data_channel.hpp"

namespace quillmarsh::host::exchange_v2 {
namespace {

namespace rt = quillmarsh::runtime;
using namespace std::chrono_literals;

struct Sender {
    host::testing::TestDataChannel channel{"exchange"};
    SendCells cells;
    std::shared_ptr<std::atomic<std::uint32_t>> limit = std::make_shared<std::atomic<std::uint32_t>>(0xFFFFFFFFu);
    std::vector<std::uint8_t> data;

    rt::JoinHandle<void> start(std::size_t size) {
        data.resize(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        PendingDownload download{.reader = std::make_shared<DownloadReader>(DownloadReader::of_bytes(data)),
                                 .size = size,
                                 .transfer = 9};
        return rt::spawn(file_send_task(channel.channel(), std::move(download), cells, [limit = limit] { return limit->load(); }));
    }
    std::string last() const { return channel.sent().empty() ? "" : channel.sent().back(); }
};

template <class F>
void run(F story) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(story());
}

TEST(FileSender, AnEmptyDownloadIsDoneAtOnce) {
    run([]() -> rt::awaitable<void> {
        Sender s;
        Result<void> ended = co_await s.start(0).join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(s.last(), R"({"event":"done","sha256":")" + crypto::hex(crypto::sha256({})) + R"(","transfer":9})");
        EXPECT_EQ(s.cells.acknowledged->load(), exchange::kSendEnded);
    });
}

TEST(FileSender, AWindowWithoutAcknowledgementsCompletesAndTheDigestCoversEveryByte) {
    run([]() -> rt::awaitable<void> {
        Sender s;
        const rt::Instant start = rt::now();
        Result<void> ended = co_await s.start(4'194'304).join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(s.last(), R"({"event":"done","sha256":")" + crypto::hex(crypto::sha256(s.data)) + R"(","transfer":9})");
        // 4 MiB at 3,125,000 bytes a second.
        EXPECT_NEAR(std::chrono::duration<double>(rt::now() - start).count(), 1.34, 0.05);
    });
}

TEST(FileSender, AViewerThatStopsAcknowledgingTimesTheSendOut) {
    run([]() -> rt::awaitable<void> {
        Sender s;
        const rt::Instant start = rt::now();
        Result<void> ended = co_await s.start(4'194'304 + 1).join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(s.last(), R"({"error":"The file transfer timed out. Please try again.","op":"cancel","transfer":9})");
        EXPECT_NEAR(std::chrono::duration<double>(rt::now() - start).count(), 60.0, 0.1);
        // An acknowledgement after the end never erases the mark.
        EXPECT_FALSE(exchange::raise_acknowledged(*s.cells.acknowledged, 4'194'304, 4'194'305));
        EXPECT_EQ(s.cells.acknowledged->load(), exchange::kSendEnded);
    });
}

TEST(FileSender, AZeroPathLimitHoldsNoFrameBeyondThirtySeconds) {
    EXPECT_EQ(pacing_rate(0), 1u);
    EXPECT_EQ(pacing_rate(1000), 50'000u);
    EXPECT_EQ(pacing_rate(0xFFFFFFFFu), 3'125'000u);
    run([]() -> rt::awaitable<void> {
        Sender s;
        s.limit->store(0);
        rt::JoinHandle<void> sender = s.start(65'536);
        co_await rt::sleep(31s);
        EXPECT_EQ(s.channel.sent().size(), 2u);  // the first frame waited 30 s, the second now waits
        s.limit->store(0xFFFFFFFFu);              // a raised limit is taken up within a second
        co_await rt::sleep(1100ms);
        EXPECT_EQ(s.last().substr(0, 17), R"({"event":"done",")");
        sender.abort();
    });
}

// A viewer that takes 1 MB/s: each MiB is acknowledged a MiB's worth of that rate after it arrived.
rt::awaitable<void> acknowledge_at_one_megabyte_per_second(Sender& s, std::uint64_t size) {
    constexpr std::uint64_t kStep = 1'048'576;
    for (std::uint64_t next = kStep; next <= size; next += kStep) {
        while (s.cells.sent->load() < next) co_await rt::sleep(10ms);
        co_await rt::sleep(std::chrono::microseconds(kStep));
        (void)exchange::raise_acknowledged(*s.cells.acknowledged, next, s.cells.sent->load());
    }
}

TEST(FileSender, WhileThePathQueuesItKeepsToItsShareOfThePathLimitWhateverTheViewerTakes) {
    run([]() -> rt::awaitable<void> {
        constexpr std::uint64_t kSize = 16 * 1'048'576;
        Sender s;
        rt::JoinHandle<void> sender = s.start(kSize);
        rt::JoinHandle<void> viewer = rt::spawn(acknowledge_at_one_megabyte_per_second(s, kSize));
        while (s.cells.acknowledged->load() < 4 * 1'048'576) co_await rt::sleep(10ms);
        // The path queues at 1,500 kbit/s: 75,000 B/s, though the viewer takes 1 MB/s.
        s.limit->store(1500);
        co_await rt::sleep(500ms);  // the frame under way when the limit fell
        const std::uint64_t before = s.cells.sent->load();
        co_await rt::sleep(8s);
        const std::uint64_t moved = s.cells.sent->load() - before;
        EXPECT_GE(moved, 17u * 32'768) << moved;
        EXPECT_LE(moved, 19u * 32'768) << moved;  // 600,000 bytes in 8 s
        // The path stops queueing: the sender's own ceiling again.
        s.limit->store(0xFFFFFFFFu);
        co_await rt::sleep(1s);
        const std::uint64_t freed = s.cells.sent->load();
        co_await rt::sleep(1s);
        EXPECT_GE(s.cells.sent->load() - freed, 900'000u);  // the viewer's 1 MB/s, no longer the limit
        sender.abort();
        viewer.abort();
    });
}

// Frames spaced at 50 bytes per second for each kbit/s of the path limit, at most 3,125,000 B/s.
TEST(FileSender, PacesEachFrameAtFortyPercentOfThePathLimit) {
    struct Case {
        std::uint32_t limit_kbps;
        double bytes_per_second;
    };
    for (const Case c : {Case{1'500, 75'000}, Case{8'000, 400'000}, Case{62'500, 3'125'000}, Case{100'000, 3'125'000},
                         Case{0xFFFFFFFFu, 3'125'000}}) {
        run([c]() -> rt::awaitable<void> {
            constexpr std::uint64_t kSize = 10 * 32'768;
            Sender s;
            s.limit->store(c.limit_kbps);
            const rt::Instant start = rt::now();
            Result<void> ended = co_await s.start(kSize).join();
            EXPECT_TRUE(ended);
            const double seconds = std::chrono::duration<double>(rt::now() - start).count();
            EXPECT_NEAR(seconds, static_cast<double>(kSize) / c.bytes_per_second, 0.02 + 0.01 * seconds) << c.limit_kbps;
        });
    }
}

// A viewer that acknowledges every byte handed to the channel, whether or not it left the host.
rt::awaitable<void> acknowledge_everything_handed_over(Sender& s) {
    for (;;) {
        const std::uint64_t sent = s.cells.sent->load();
        (void)exchange::raise_acknowledged(*s.cells.acknowledged, sent, sent);
        co_await rt::sleep(10ms);
    }
}

TEST(FileSender, WaitsWhileTheChannelHoldsAMebibyteWhateverTheViewerAcknowledges) {
    run([]() -> rt::awaitable<void> {
        constexpr std::size_t kFrame = 16 + 32'768;
        Sender s;
        s.channel.hold_sends(true);  // the link takes nothing
        rt::JoinHandle<void> sender = s.start(8 * 1'048'576);
        rt::JoinHandle<void> viewer = rt::spawn(acknowledge_everything_handed_over(s));
        co_await rt::sleep(5s);
        // Frames go while at most 1,048,576 bytes wait: the 32nd passes the limit, the 33rd waits.
        EXPECT_EQ(s.channel.sent().size(), 32u);
        EXPECT_EQ(s.channel.channel()->buffered_amount(), 32 * kFrame);
        EXPECT_EQ(s.cells.acknowledged->load(), 32u * 32'768);
        s.channel.hold_sends(false);
        Result<void> ended = co_await sender.join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(s.last(), R"({"event":"done","sha256":")" + crypto::hex(crypto::sha256(s.data)) + R"(","transfer":9})");
        viewer.abort();
    });
}

}  // namespace
}  // namespace quillmarsh::host::exchange_v2
