// The exchange's pure rules, one table each: greeting limits, frames, batch limits, labels.

#include <gtest/gtest.h>

#include "exchange/greeting.hpp"
#include "exchange/requests.hpp"
#include "exchange_v2/receive.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/exchange/file_frame.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::viewer::exchange {
namespace {

TEST(ExchangeGreeting, ClampsEachLimitAndReadsTheVersion) {
    struct Case {
        const char* text;
        std::uint64_t version;
        HostLimits limits;
        bool events;
    };
    const HostLimits most;
    const Case cases[] = {
        {R"({"ready":true})", 1, most, false},
        {R"({"ready":true,"exchange":2.0})", 1, most, false},
        {R"({"ready":true,"exchange":2,"clipboardEvents":true})", 2, most, true},
        {R"({"ready":true,"fileLimit":0})", 1, most, false},
        {R"({"ready":true,"fileLimit":4294967297})", 1, most, false},
        {R"({"ready":true,"batchFiles":5,"textLimit":1000,"imageLimit":-1})", 1, {.batch_files = 5, .text_limit = 1000}, false},
        {R"({"ready":true,"batchFiles":25,"clipboardEvents":false})", 1, most, false},
        {R"({"ready":true,"batchLimit":1.5,"clipboardEvents":"yes"})", 1, most, false},
    };
    for (const Case& c : cases) {
        auto greeting = read_greeting(*json::parse(c.text));
        ASSERT_TRUE(greeting) << c.text;
        EXPECT_EQ(greeting->version, c.version) << c.text;
        EXPECT_EQ(greeting->limits, c.limits) << c.text;
        EXPECT_EQ(greeting->clipboard_events, c.events) << c.text;
    }
    EXPECT_FALSE(read_greeting(*json::parse(R"({"ready":false,"exchange":2})")));
    EXPECT_FALSE(read_greeting(*json::parse(R"({"exchange":2})")));
}

std::vector<std::uint8_t> frame_bytes(std::uint32_t id, std::uint32_t index, std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> payload(length, 'x');
    return quillmarsh::exchange::encode_file_frame(id, index, offset, payload);
}

exchange_v2::IncomingTransfer text_transfer(std::uint64_t size) {
    exchange_v2::IncomingTransfer transfer;
    transfer.id = 7;
    transfer.kind = "text";
    transfer.size = size;
    transfer.destination = std::vector<std::uint8_t>();
    return transfer;
}

TEST(ExchangeFrames, ChecksLengthOffsetAndOrder) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> message;
        std::string error;
    };
    std::vector<std::uint8_t> far = frame_bytes(7, 0, 0, 1);
    for (int i = 8; i < 16; ++i) far[i] = 0;
    far[9] = 0x20;  // offset 2^53
    const Case cases[] = {
        {"header only", frame_bytes(7, 0, 0, 0), "The file frames arrived in the wrong order."},
        {"too long", frame_bytes(7, 0, 0, 32'769), "Invalid file frame"},
        {"short", std::vector<std::uint8_t>(15, 0), "Invalid file frame"},
        {"far offset", far, "Invalid file offset"},
        {"other id", frame_bytes(8, 0, 0, 1), "The file frames arrived in the wrong order."},
        {"skipped index", frame_bytes(7, 1, 0, 1), "The file frames arrived in the wrong order."},
        {"wrong offset", frame_bytes(7, 0, 1, 1), "The file frames arrived in the wrong order."},
        {"past the size", frame_bytes(7, 0, 0, 101), "The file frames arrived in the wrong order."},
        {"taken", frame_bytes(7, 0, 0, 10), ""},
    };
    for (const Case& c : cases) {
        auto transfer = text_transfer(100);
        auto taken = exchange_v2::check_frame_order(transfer, c.message);
        EXPECT_EQ(taken ? std::string() : taken.error().message(), c.error) << c.what;
    }
}

TEST(ExchangeFrames, AcknowledgesEachMebibyteAndTheEnd) {
    auto transfer = text_transfer(3'670'016);
    std::vector<std::uint64_t> acks;
    for (std::uint32_t i = 0; i < 112; ++i) {
        auto taken = exchange_v2::check_frame_order(transfer, frame_bytes(7, i, std::uint64_t{i} * 32'768, 32'768));
        ASSERT_TRUE(taken);
        if (taken->ack_due) acks.push_back(taken->received);
    }
    EXPECT_EQ(acks, (std::vector<std::uint64_t>{1'048'576, 2'097'152, 3'145'728, 3'670'016}));
    // A flipped digest at the end: the checksum text.
    const std::string wrong(64, '0');
    auto done = exchange_v2::receive_file_v2(transfer, wrong);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "The file checksum did not match. Please receive it again.");
}

TEST(ExchangeFrames, AFileWhoseDigestDiffersLeavesNothingInTheFolder) {
    quillmarsh::testing::TempDir dir;
    for (const bool flipped : {true, false}) {
        bool completed = false;
        {
            auto part = exchange_v2::part_file_name(dir.path(), "notes.txt");
            ASSERT_TRUE(part);
            std::optional<exchange_v2::Completion> none;
            auto transfer = exchange_v2::parse_file_transfer_reply(7, 5, "file", std::move(*part), none);
            ASSERT_TRUE(transfer);
            const std::string body = "hello";
            ASSERT_TRUE(exchange_v2::check_frame_order(*transfer, quillmarsh::exchange::encode_file_frame(7, 0, 0, crypto::as_bytes(body))));
            const std::string digest = crypto::hex(crypto::sha256(crypto::as_bytes(flipped ? "hellp" : body)));
            completed = exchange_v2::receive_file_v2(*transfer, digest).has_value();
        }  // the transfer goes, and its temporary file with it
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        if (flipped) {
            EXPECT_FALSE(completed);
            EXPECT_TRUE(names.empty());
        } else {
            EXPECT_TRUE(completed);
            EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
        }
    }
    // A name that fails the rules never reaches the disk.
    EXPECT_FALSE(exchange_v2::part_file_name(dir.path() / "sub", "../escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub"));
}

TEST(ExchangeLimits, CheckSendLimitsInOrder) {
    using Files = std::vector<std::pair<std::string, std::uint64_t>>;
    constexpr std::uint64_t GiB = 1'073'741'824;
    struct Case {
        Files files;
        std::uint64_t file_limit, batch_limit, max_files;
        std::string error;
    };
    const Files twenty(20, {"a.txt", 1});
    const Case cases[] = {
        {{{"a.txt", 1}}, 4 * GiB, 10 * GiB, 20, ""},
        {{{"aux.log", 1}}, 4 * GiB, 10 * GiB, 20, "This file name is not supported."},
        {twenty, 4 * GiB, 10 * GiB, 10, "Send up to 10 files at a time."},
        {Files(21, {"a.txt", 1}), 4 * GiB, 10 * GiB, 25, "Send up to 20 files at a time."},
        {{{"a.txt", 4 * GiB}}, 4 * GiB, 10 * GiB, 20, ""},
        {{{"a.txt", 4 * GiB + 1}}, 8 * GiB, 10 * GiB, 20, "Files are limited to 4 GB each."},
        {{{"a.txt", 101}}, 100, 10 * GiB, 20, "Files are limited to 4 GB each."},
        {{{"a", 4 * GiB}, {"b", 4 * GiB}, {"c", 3 * GiB}}, 4 * GiB, 10 * GiB, 20, "Files are limited to 10 GB per batch."},
        {{{"a", 1}, {"b", 1}}, 4 * GiB, 1, 20, "Files are limited to 10 GB per batch."},
    };
    for (const Case& c : cases) {
        auto checked = exchange_v2::check_send_limits(c.files, c.file_limit, c.batch_limit, c.max_files);
        EXPECT_EQ(checked ? std::string() : checked.error().message(), c.error);
    }
}

TEST(ExchangeLabels, LabelsAndSizeLimitRefusals) {
    EXPECT_EQ(clipboard_kind_label(ClipboardKind::Text, crypto::as_bytes("abc")),
              "text:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(clipboard_kind_label(ClipboardKind::Image, crypto::as_bytes("abc")).substr(0, 6), "image:");
    ExchangeState state(nullptr);
    struct Case {
        std::uint64_t version;
        const char* text;
        bool refusal;
    };
    const Case cases[] = {
        {1, "Clipboard image exceeds 8 MB", false}, {2, "Clipboard image exceeds 8 MB", true},
        {2, "Clipboard text exceeds 32 KB", true},  {2, "Text Too Large", true},
        {2, "Clipboard unavailable", false},        {2, "limit: 32 KB", true},
    };
    for (const Case& c : cases) {
        state.protocol_version = c.version;
        EXPECT_EQ(is_size_limit_error(state, Error(c.text)), c.refusal) << c.text;
    }
    // Only the outermost message counts.
    EXPECT_FALSE(is_size_limit_error(state, Error("too large").context("Clipboard unavailable")));
}

TEST(ExchangeProgress, SpeedWaitsForAMebibyte) {
    const runtime::Instant start{};
    EXPECT_EQ(transfer_speed(1'048'575, start, start + std::chrono::seconds(1)), 0);
    EXPECT_EQ(transfer_speed(2'097'152, start, start + std::chrono::seconds(2)), 1'048'576);
    EXPECT_GT(transfer_speed(1'048'576, start, start), 1e20);  // no division by zero
}

}  // namespace
}  // namespace quillmarsh::viewer::exchange
