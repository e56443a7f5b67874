#include "exchange/exchange_session.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/exchange/file_frame.hpp"

namespace quillmarsh::host::exchange {
namespace {

using namespace std::chrono_literals;

const Instant kStart{};

std::vector<std::string> drain(ExchangeSession& session) {
    std::vector<std::string> sent;
    while (auto text = session.poll_transmit()) sent.push_back(*text);
    return sent;
}

std::string chunk(std::uint64_t offset, std::size_t size) {
    return R"({"op":"clipboard-image-chunk","id":9,"offset":)" + std::to_string(offset) + R"(,"data":")" +
           base64::encode(std::string(size, 'p')) + "\"}";
}

// One story per row: the messages in order and the replies they get, answered here without services.
TEST(ExchangeSession, FirstProtocolInMemory) {
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"image upload, chunk skipping ahead ends it",
         {R"({"op":"clipboard-image-start","id":1,"size":20000})", chunk(0, 12288), chunk(12289, 10), chunk(12288, 10)},
         {R"({"id":1,"ok":true,"result":{}})", R"({"id":9,"ok":true,"result":{}})",
          R"({"error":"Invalid image chunk","id":9,"ok":false})", R"({"error":"No active image","id":9,"ok":false})"}},
        {"sizes", {R"({"op":"clipboard-image-start","id":1,"size":0})", R"({"op":"clipboard-image-start","id":2,"size":8388609})"},
         {R"({"error":"Clipboard image exceeds 8 MB","id":1,"ok":false})",
          R"({"error":"Clipboard image exceeds 8 MB","id":2,"ok":false})"}},
        {"a second start while one runs ends the first",
         {R"({"op":"clipboard-image-start","id":1,"size":5})", R"({"op":"clipboard-image-start","id":2,"size":5})",
          chunk(0, 5)},
         {R"({"id":1,"ok":true,"result":{}})", R"({"error":"A transfer is already active","id":2,"ok":false})",
          R"({"error":"No active image","id":9,"ok":false})"}},
        {"second-protocol request while a first-protocol upload runs",
         {R"({"op":"clipboard-image-start","id":1,"size":5})", R"({"op":"pull","id":2,"index":0})"},
         {R"({"id":1,"ok":true,"result":{}})", R"({"error":"Wait for the current transfer to finish.","id":2,"ok":false})"}},
        {"no snapshot", {R"({"op":"clipboard-image-read","id":4,"offset":0})", R"({"op":"clipboard-image-release","id":5})"},
         {R"({"error":"No clipboard image snapshot","id":4,"ok":false})", R"({"id":5,"ok":true,"result":{}})"}},
        {"bad base64", {R"({"op":"clipboard-image-start","id":1,"size":5})", R"({"op":"clipboard-image-chunk","id":2,"offset":0,"data":"A"})", chunk(0, 1)},
         {R"({"id":1,"ok":true,"result":{}})", "", R"({"error":"No active image","id":9,"ok":false})"}},
        {"ignored messages", {"not json", R"({"op":"clipboard-image-release"})", R"({"op":"clipboard-image-release","id":3.5})",
                              R"({"ok":false,"transfer":5})", R"({"op":"cancel","transfer":7})"},
         {}},
        {"id 0 is answered", {R"({"op":"clipboard-image-release","id":0})"}, {R"({"id":0,"ok":true,"result":{}})"}},
    };
    for (const Case& c : cases) {
        ExchangeSession session;
        std::vector<std::string> replies;
        for (const std::string& message : c.messages) {
            const auto work = session.handle_text(message, kStart);
            for (const Work& w : work) {
                EXPECT_TRUE(std::holds_alternative<ForgetTransfer>(w)) << c.name << ": " << message;
            }
            for (std::string& reply : drain(session)) replies.push_back(std::move(reply));
        }
        ASSERT_EQ(replies.size(), c.replies.size()) << c.name;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            if (!c.replies[i].empty()) EXPECT_EQ(replies[i], c.replies[i]) << c.name;
        }
    }
}

TEST(ExchangeSession, ReadsASnapshotAndDropsItWhenAReadFails) {
    ExchangeSession session;
    std::vector<std::uint8_t> png(20'000, 0x42);
    session.keep_image_snapshot(png);
    session.handle_text(R"({"op":"clipboard-image-read","id":1,"offset":12288})", kStart);
    session.handle_text(R"({"op":"clipboard-image-read","id":2,"offset":20000})", kStart);
    session.handle_text(R"({"op":"clipboard-image-read","id":3,"offset":0})", kStart);
    const auto replies = drain(session);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], R"({"id":1,"ok":true,"result":{"data":")" + base64::encode(std::string(7'712, 'B')) + "\"}}");
    EXPECT_EQ(replies[1], R"({"error":"Invalid image offset","id":2,"ok":false})");
    EXPECT_EQ(replies[2], R"({"error":"No clipboard image snapshot","id":3,"ok":false})");
}

TEST(ExchangeSession, ServiceWorkAndItsFailureTable) {
    struct Case {
        std::string message;
        bool image_upload_left;  // after a failed completion
        bool snapshot_left;
        bool file_left;
    };
    const Case cases[] = {
        {R"({"op":"clipboard-read","id":1})", true, true, true},
        {R"({"op":"clipboard-write","id":1,"text":""})", true, true, true},
        {R"({"op":"copy-selection","id":1})", true, true, true},
        {R"({"op":"clipboard-content","id":1})", true, false, true},
        {R"({"op":"file-chunk","id":1,"offset":0,"data":""})", true, true, false},
        {R"({"op":"file-end","id":1,"sha256":""})", true, true, false},
    };
    for (const Case& c : cases) {
        ExchangeSession session;
        session.handle_text(R"({"op":"clipboard-image-start","id":1,"size":5})", kStart);
        session.keep_image_snapshot(Bytes(10, 1));
        session.set_file_upload_held(true);
        drain(session);
        auto work = session.handle_text(c.message, kStart);
        ASSERT_EQ(work.size(), 1u) << c.message;
        const auto& first = std::get<FirstProtocolWork>(work.front());
        session.complete(first, fail("Clipboard unavailable"));
        EXPECT_EQ(drain(session), std::vector<std::string>{R"({"error":"Clipboard unavailable","id":1,"ok":false})"});
        EXPECT_EQ(session.holds_first_protocol_upload(), c.image_upload_left || c.file_left) << c.message;
        EXPECT_EQ(session.file_upload_held(), c.file_left) << c.message;
        session.handle_text(R"({"op":"clipboard-image-read","id":2,"offset":0})", kStart);
        EXPECT_EQ(drain(session).front().find("No clipboard image snapshot") == std::string::npos, c.snapshot_left)
            << c.message;
    }
}

TEST(ExchangeSession, CancelAndTheIdleRule) {
    ExchangeSession session;
    session.upload() = UploadCursor{.transfer = 7, .size = 10};
    session.batch() = exchange_v2::FileBatch{.id = "b"};
    auto work = session.handle_text(R"({"op":"cancel","transfer":7,"id":3})", kStart);
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(std::get<ForgetTransfer>(work[0]).transfer, 7u);
    EXPECT_FALSE(session.upload());
    EXPECT_TRUE(session.batch()) << "a cancel naming a transfer keeps the batch";
    session.complete(std::get<FirstProtocolWork>(work[1]), json::Value(json::Object{}));
    EXPECT_EQ(drain(session), std::vector<std::string>{R"({"id":3,"ok":true,"result":{}})"});

    EXPECT_EQ(session.poll_timeout(), kStart + 60s);
    session.handle_text("{}", kStart + 30s);
    EXPECT_EQ(session.poll_timeout(), kStart + 90s);
    session.handle_timeout(kStart + 89s);
    EXPECT_TRUE(session.batch());
    session.handle_timeout(kStart + 90s);
    EXPECT_FALSE(session.batch());
    EXPECT_FALSE(session.poll_timeout());
    EXPECT_TRUE(drain(session).empty()) << "the idle rule sends nothing";
}

TEST(ExchangeSession, FramesOfAnUpload) {
    ExchangeSession session;
    const Bytes three(3, 0);
    EXPECT_FALSE(session.handle_binary(three, kStart));
    EXPECT_EQ(drain(session),
              std::vector<std::string>{R"({"error":"There is no file being sent.","op":"cancel","transfer":null})"});

    session.upload() = UploadCursor{.transfer = 2, .size = 40'000};
    const Bytes first = quillmarsh::exchange::encode_file_frame(2, 0, 0, Bytes(32'768, 1));
    const auto accepted = session.handle_binary(first, kStart);
    ASSERT_TRUE(accepted);
    session.frame_written({}, accepted->payload.size());
    EXPECT_TRUE(drain(session).empty());
    const Bytes last = quillmarsh::exchange::encode_file_frame(2, 1, 32'768, Bytes(7'232, 1));
    ASSERT_TRUE(session.handle_binary(last, kStart));
    session.frame_written({}, 7'232);
    EXPECT_EQ(drain(session), std::vector<std::string>{R"({"event":"ack","offset":40000,"transfer":2})"});

    session.upload() = UploadCursor{.transfer = 3, .size = 10};
    const Bytes header_only = quillmarsh::exchange::encode_file_frame(3, 0, 0, {});
    EXPECT_FALSE(session.handle_binary(header_only, kStart));
    EXPECT_FALSE(session.upload());
    EXPECT_EQ(drain(session), std::vector<std::string>{
                                  R"({"error":"The file frames arrived in the wrong order.","op":"cancel","transfer":3})"});

    session.upload() = UploadCursor{.transfer = 4, .size = 10};
    ASSERT_TRUE(session.handle_binary(quillmarsh::exchange::encode_file_frame(4, 0, 0, Bytes(5, 1)), kStart));
    session.frame_written(fail("Could not save the file. Check that there is enough free space."), 5);
    EXPECT_FALSE(session.upload());
    EXPECT_EQ(drain(session), std::vector<std::string>{R"({"error":"Could not save the file. Check that there is enough free space.","op":"cancel","transfer":4})"});
}

TEST(ExchangeSession, OversizedTextEndsTheChannel) {
    ExchangeSession session;
    session.handle_text(std::string(49'153, ' '), kStart);
    EXPECT_TRUE(session.ended());
    EXPECT_TRUE(drain(session).empty());
}

}  // namespace
}  // namespace quillmarsh::host::exchange
