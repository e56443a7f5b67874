#include <gtest/gtest.h>

#include "quillmarsh/rtc/rtp/nack.hpp"
#include "quillmarsh/rtc/rtp/reports.hpp"
#include "quillmarsh/rtc/rtp/transport_cc.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

using namespace std::chrono_literals;

const Instant kStart = Instant{} + 1000s;

RtpPacket packet(std::uint32_t ssrc, std::uint16_t seq, std::size_t size = 100) {
    RtpPacket p;
    p.header.payload_type = 102;
    p.header.sequence_number = seq;
    p.header.timestamp = seq * 3000u;
    p.header.ssrc = ssrc;
    p.payload.assign(size, static_cast<std::uint8_t>(seq));
    return p;
}

StreamInfo video(std::uint32_t ssrc) {
    StreamInfo s;
    s.ssrc = ssrc;
    s.payload_type = 102;
    s.mime_type = "video/H264";
    s.extensions = {{5, std::string(kTransportCcUri)}};
    s.feedback = {{"nack", ""}, {"nack", "pli"}, {"transport-cc", ""}};
    return s;
}

std::vector<Message> drain_writes(InterceptorChain& chain) {
    std::vector<Message> out;
    while (auto m = chain.poll_write()) out.push_back(std::move(*m));
    return out;
}

// Notes each operation it sees, then passes it on.
class Recorder final : public Interceptor {
public:
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void bind_local_stream(const StreamInfo& s) override {
        log_.push_back(name_ + " bind");
        Interceptor::bind_local_stream(s);
    }
    Result<void> handle_write(Message m, Instant now) override {
        log_.push_back(name_ + " write");
        return Interceptor::handle_write(std::move(m), now);
    }
    Result<void> handle_read(Message m, Instant now) override {
        log_.push_back(name_ + " read");
        return Interceptor::handle_read(std::move(m), now);
    }
    std::optional<Message> poll_write() override {
        log_.push_back(name_ + " poll");
        return Interceptor::poll_write();
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST(InterceptorChain, TheLastRegisteredLayerIsOutermost) {
    std::vector<std::string> log;
    InterceptorChain chain;
    chain.emplace<Recorder>("first", log);
    chain.emplace<Recorder>("second", log);
    EXPECT_EQ(chain.size(), 2u);
    chain.bind_local_stream(video(1));
    ASSERT_TRUE(chain.handle_write(Message{packet(1, 1), kStart}, kStart));
    ASSERT_TRUE(chain.handle_read(Message{packet(2, 1), kStart}, kStart));
    EXPECT_TRUE(chain.poll_write());
    EXPECT_TRUE(chain.poll_read());
    EXPECT_FALSE(chain.poll_read());
    EXPECT_EQ(log, (std::vector<std::string>{"second bind", "first bind", "second write", "first write", "second read",
                                             "first read", "second poll", "first poll"}));
}

TEST(Nack, AMissingPacketIsAskedForAndResentWithItsOwnNumber) {
    InterceptorChain sender;
    sender.emplace<NackResponder>(NackResponder::Config{});
    InterceptorChain receiver;
    receiver.emplace<NackGenerator>(NackGenerator::Config{.max_nacks_per_packet = 2, .sender_ssrc = 99});
    sender.bind_local_stream(video(7));
    receiver.bind_remote_stream(video(7));

    for (std::uint16_t seq = 65534; seq != 4; ++seq) ASSERT_TRUE(sender.handle_write(Message{packet(7, seq), kStart}, kStart));
    for (auto& m : drain_writes(sender)) {
        const auto seq = m.rtp().header.sequence_number;
        if (seq != 0 && seq != 2) {  // 0 and 2 are lost
            ASSERT_TRUE(receiver.handle_read(std::move(m), kStart));
        }
    }
    ASSERT_EQ(receiver.poll_timeout(), Instant{});  // due at once: starts its rounds
    receiver.handle_timeout(kStart);
    EXPECT_TRUE(drain_writes(receiver).empty());
    EXPECT_EQ(receiver.poll_timeout(), kStart + 100ms);
    receiver.handle_timeout(kStart + 100ms);
    auto nacks = drain_writes(receiver);
    ASSERT_EQ(nacks.size(), 1u);
    const auto& nack = std::get<GenericNack>(nacks[0].rtcp().front());
    EXPECT_EQ(nack.sender_ssrc, 99u);
    EXPECT_EQ(nack.media_ssrc, 7u);
    EXPECT_EQ(nack.lost_sequence_numbers(), (std::vector<std::uint16_t>{0, 2}));

    ASSERT_TRUE(sender.handle_read(std::move(nacks[0]), kStart + 110ms));
    auto resent = drain_writes(sender);
    ASSERT_EQ(resent.size(), 2u);
    EXPECT_EQ(resent[0].rtp(), packet(7, 0));
    EXPECT_EQ(resent[1].rtp(), packet(7, 2));

    ASSERT_TRUE(receiver.handle_read(std::move(resent[0]), kStart + 120ms));
    receiver.handle_timeout(kStart + 200ms);
    auto second = drain_writes(receiver);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(std::get<GenericNack>(second[0].rtcp().front()).lost_sequence_numbers(), std::vector<std::uint16_t>{2});
    receiver.handle_timeout(kStart + 300ms);
    EXPECT_TRUE(drain_writes(receiver).empty());  // asked twice: given up
}

TEST(Nack, StreamsWithoutNackFeedbackAreLeftAlone) {
    InterceptorChain sender;
    sender.emplace<NackResponder>(NackResponder::Config{});
    auto audio = video(8);
    audio.feedback = {{"transport-cc", ""}};
    sender.bind_local_stream(audio);
    ASSERT_TRUE(sender.handle_write(Message{packet(8, 1), kStart}, kStart));
    drain_writes(sender);
    ASSERT_TRUE(sender.handle_read(Message{RtcpCompound{GenericNack{0, 8, {{1, 0}}}}, kStart}, kStart));
    EXPECT_TRUE(drain_writes(sender).empty());
    EXPECT_TRUE(sender.poll_read());  // the NACK itself still reaches the application
}

TEST(Reports, AnchoredNtpClockCountsFrom1900WithAFractionOf2To32) {
    struct Case {
        const char* name;
        WallTime wall;  // at kStart
        Duration later;
        std::uint64_t ntp;
    };
    const Case cases[] = {
        {"unix epoch", WallTime{}, Duration{}, 2'208'988'800ull << 32},
        {"half a second on", WallTime{}, 1500ms, (2'208'988'801ull << 32) | 0x80000000u},
        {"a 2026 calendar", WallTime{std::chrono::seconds(1'767'225'600)}, 250ms, (3'976'214'400ull << 32) | 0x40000000u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(anchored_ntp_clock(c.wall, kStart)(kStart + c.later), c.ntp) << c.name;
    }
}

TEST(Reports, SenderAndReceiverReportsDescribeTheStream) {
    InterceptorChain sender;
    sender.emplace<SenderReports>(SenderReports::Config{.ntp_clock = [](Instant) { return std::uint64_t{0x0001000200030004}; }});
    InterceptorChain receiver;
    receiver.emplace<ReceiverReports>(ReceiverReports::Config{.sender_ssrc = 42});
    auto stream = video(7);
    sender.bind_local_stream(stream);
    receiver.bind_remote_stream(stream);

    sender.handle_timeout(kStart);
    for (std::uint16_t seq = 0; seq < 10; ++seq) ASSERT_TRUE(sender.handle_write(Message{packet(7, seq, 50), kStart}, kStart));
    for (auto& m : drain_writes(sender)) {
        if (m.rtp().header.sequence_number != 4) {
            ASSERT_TRUE(receiver.handle_read(std::move(m), kStart));
        }
    }
    sender.handle_timeout(kStart + 1s);
    auto reports = drain_writes(sender);
    ASSERT_EQ(reports.size(), 1u);
    const auto& sr = std::get<SenderReport>(reports[0].rtcp().front());
    EXPECT_EQ(sr.packet_count, 10u);
    EXPECT_EQ(sr.octet_count, 500u);
    EXPECT_EQ(sr.rtp_time, 9 * 3000u + 90000);  // the last timestamp carried forward by one second

    ASSERT_TRUE(receiver.handle_read(std::move(reports[0]), kStart + 1s));
    receiver.handle_timeout(kStart);
    receiver.handle_timeout(kStart + 1500ms);
    auto rr = drain_writes(receiver);
    ASSERT_EQ(rr.size(), 1u);
    const auto& report = std::get<ReceiverReport>(rr[0].rtcp().front());
    EXPECT_EQ(report.ssrc, 42u);
    ASSERT_EQ(report.reports.size(), 1u);
    EXPECT_EQ(report.reports[0].total_lost, 1);
    EXPECT_EQ(report.reports[0].fraction_lost, 25);  // 1 of 10, in 1/256
    EXPECT_EQ(report.reports[0].last_sequence_number, 9u);
    EXPECT_EQ(report.reports[0].last_sender_report, 0x00020003u);
    EXPECT_EQ(report.reports[0].delay, 32768u);  // half a second in 1/65536 s
}

// Packets can be written with a later instant than the timer's: the report then reaches back in RTP time.
TEST(Reports, AReportDueBeforeTheLastPacketTakesItsRtpTimeBack) {
    InterceptorChain sender;
    sender.emplace<SenderReports>(SenderReports::Config{.ntp_clock = [](Instant) { return std::uint64_t{0}; }});
    sender.bind_local_stream(video(7));
    sender.handle_timeout(kStart);
    ASSERT_TRUE(sender.handle_write(Message{packet(7, 1), kStart + 1500ms}, kStart + 1500ms));
    drain_writes(sender);
    sender.handle_timeout(kStart + 1s);
    auto reports = drain_writes(sender);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(std::get<SenderReport>(reports[0].rtcp().front()).rtp_time, 3000u - 45000u);  // half a second earlier
}

TEST(TransportCc, PacketsAreNumberedAndTheirArrivalsReported) {
    InterceptorChain sender;
    sender.emplace<TransportCcSender>();
    InterceptorChain receiver;
    receiver.emplace<TransportCcReceiver>(TransportCcReceiver::Config{.sender_ssrc = 3});
    sender.bind_local_stream(video(7));
    receiver.bind_remote_stream(video(7));
    receiver.handle_timeout(kStart);

    for (std::uint16_t seq = 0; seq < 4; ++seq) ASSERT_TRUE(sender.handle_write(Message{packet(7, seq), kStart}, kStart));
    auto sent = drain_writes(sender);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto number = sent[i].rtp().extension(5);
        ASSERT_TRUE(number);
        EXPECT_EQ((*number)[1], i);
    }
    ASSERT_TRUE(receiver.handle_read(std::move(sent[0]), kStart + 10ms));
    ASSERT_TRUE(receiver.handle_read(std::move(sent[2]), kStart + 11ms));
    ASSERT_TRUE(receiver.handle_read(std::move(sent[3]), kStart + 90ms));
    receiver.handle_timeout(kStart + 100ms);
    auto feedback = drain_writes(receiver);
    ASSERT_EQ(feedback.size(), 1u);
    const auto& fb = std::get<TransportLayerCc>(feedback[0].rtcp().front());
    EXPECT_EQ(fb.sender_ssrc, 3u);
    EXPECT_EQ(fb.media_ssrc, 7u);
    EXPECT_EQ(fb.base_sequence_number, 0);
    EXPECT_EQ(fb.statuses, (std::vector<PacketStatus>{PacketStatus::SmallDelta, PacketStatus::NotReceived,
                                                      PacketStatus::SmallDelta, PacketStatus::LargeDelta}));
    EXPECT_EQ(fb.deltas, (std::vector<std::int32_t>{0, 4, 316}));
    EXPECT_TRUE(serialize(RtcpCompound{fb}));
}

}  // namespace
}  // namespace quillmarsh::rtc::rtp
