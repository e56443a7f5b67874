#include <gtest/gtest.h>

#include "stream_reset.hpp"

namespace quillmarsh::rtc::sctp {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kOurTsn = 500;
constexpr std::uint32_t kPeerTsn = 9000;

struct Fixture {
    SendQueue unsent{1000};
    ReceiveQueue received{Side::Client, 1 << 20, 256 * 1024};
    std::deque<Chunk> control;
    std::deque<AssociationEvent> events;
    StreamReset reset{unsent, received, control, events, 10s};
    Instant now{};

    Fixture() {
        received.start(kPeerTsn);
        reset.start(kOurTsn, kPeerTsn);
    }
    std::optional<ReconfigChunk> sent() {
        if (control.empty()) return std::nullopt;
        auto chunk = std::get<ReconfigChunk>(control.front());
        control.pop_front();
        return chunk;
    }
    void receive_data(std::uint32_t tsn) {
        DataChunk d;
        d.tsn = tsn;
        d.stream = 3;
        d.beginning = d.ending = true;
        d.payload = {1};
        received.handle_data(d);
    }
};

TEST(StreamReset, OurRequestWaitsForQueuedDataAndIsResentUntilAnswered) {
    Fixture f;
    Bytes data(10, 1);
    f.unsent.push(3, 51, data, {}, f.now);
    const StreamId streams[] = {3, 4};
    f.reset.want(streams);
    f.reset.maybe_request(kOurTsn - 1, f.now, 1s);
    // Stream 4 has nothing queued, stream 3 still has.
    auto first = f.sent();
    ASSERT_TRUE(first && first->request);
    EXPECT_EQ(first->request->streams, std::vector<StreamId>{4});
    EXPECT_EQ(first->request->request_sequence, kOurTsn);
    EXPECT_EQ(first->request->response_sequence, kPeerTsn - 1);
    f.reset.handle_timeout(f.now + 1s);
    auto again = f.sent();
    ASSERT_TRUE(again && again->request);
    EXPECT_EQ(again->request->request_sequence, kOurTsn);
    EXPECT_EQ(f.reset.deadline(), f.now + 3s);  // backed off
    f.reset.handle(ReconfigChunk{std::nullopt, ReconfigResponse{kOurTsn, ReconfigResult::Success}});
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(std::get<OutgoingStreamsReset>(f.events.front()).streams, std::vector<StreamId>{4});
    EXPECT_FALSE(f.reset.deadline());
    // Once stream 3's message is cut, its own request goes, with the next sequence number.
    ASSERT_EQ(f.unsent.next_size(1000, f.now), 10u);
    f.unsent.cut(1000, kOurTsn);
    f.reset.maybe_request(kOurTsn, f.now, 1s);
    auto second = f.sent();
    ASSERT_TRUE(second && second->request);
    EXPECT_EQ(second->request->streams, std::vector<StreamId>{3});
    EXPECT_EQ(second->request->request_sequence, kOurTsn + 1);
    EXPECT_EQ(second->request->last_tsn, kOurTsn);
}

TEST(StreamReset, ThePeersRequestWaitsForItsLastDataAndARepeatGetsTheSameAnswer) {
    Fixture f;
    OutgoingResetRequest request{kPeerTsn, kOurTsn - 1, kPeerTsn, {3}};
    f.reset.handle(ReconfigChunk{request, std::nullopt});
    auto waiting = f.sent();
    ASSERT_TRUE(waiting && waiting->response);
    EXPECT_EQ(waiting->response->result, ReconfigResult::InProgress);
    EXPECT_TRUE(f.events.empty());
    f.receive_data(kPeerTsn);
    f.reset.retry_deferred();
    auto done = f.sent();
    ASSERT_TRUE(done && done->response);
    EXPECT_EQ(done->response->result, ReconfigResult::Success);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(std::get<IncomingStreamsReset>(f.events.front()).streams, std::vector<StreamId>{3});
    // The same request again (our answer was lost) is answered the same, and performed only once.
    f.reset.handle(ReconfigChunk{request, std::nullopt});
    auto repeated = f.sent();
    ASSERT_TRUE(repeated && repeated->response);
    EXPECT_EQ(repeated->response->result, ReconfigResult::Success);
    EXPECT_EQ(f.events.size(), 1u);
}

}  // namespace
}  // namespace quillmarsh::rtc::sctp
