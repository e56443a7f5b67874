#include "exchange_v2/request_checks.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::host::exchange_v2 {
namespace {

constexpr std::string_view kBatch = "67e55044-10b1-426f-9247-bb680e5fe0c8";

json::Value message(std::string_view text) { return *json::parse(text); }

std::string outcome(const auto& result) { return result ? std::string("ok") : result.error().message(); }

TEST(SendStart, ChecksInOrder) {
    const FileBatch open{.id = std::string(kBatch), .started = 3, .total = 100};
    const FileBatch full{.id = std::string(kBatch), .started = 20};
    const FileBatch heavy{.id = std::string(kBatch), .started = 1, .total = 10'737'418'240 - 10};
    struct Case {
        bool upload;
        const FileBatch* batch;
        std::string text;
        std::string want;
    };
    const std::string b = std::string(R"("batch":")") + std::string(kBatch) + "\"";
    const Case cases[] = {
        {true, nullptr, R"({"kind":5})", "A transfer is already active."},
        {false, nullptr, R"({"size":1})", "Choose a transfer type."},
        {false, nullptr, R"({"kind":"file","size":-1})", "This file size is invalid."},
        {false, nullptr, R"({"kind":"file","size":1.5})", "This file size is invalid."},
        {false, nullptr, R"({"kind":"file","size":4294967297})", "Files are limited to 4 GB each."},
        {false, nullptr, R"({"kind":"text","size":4194305})", "Clipboard text is limited to 4 MB."},
        {false, nullptr, R"({"kind":"image","size":0})", "Clipboard images are limited to 64 MB."},
        {false, nullptr, R"({"kind":"image","size":67108865})", "Clipboard images are limited to 64 MB."},
        {false, nullptr, R"({"kind":"File","size":1})", "This transfer type is not supported."},
        {false, nullptr, R"({"kind":"text","size":0})", "Choose a file batch."},
        {false, nullptr, R"({"kind":"text","size":0,"batch":"batch-1"})", "This file batch is invalid."},
        {false, &open, R"({"kind":"text","size":0,"batch":"67E55044-10B1-426F-9247-BB680E5FE0C8"})",
         "Finish the current batch before sending more files."},
        {false, &full, R"({"kind":"text","size":0,)" + b + "}", "Send up to 20 files at a time."},
        {false, &heavy, R"({"kind":"file","size":11,"name":"a",)" + b + "}", "Files are limited to 10 GB per batch."},
        {false, &heavy, R"({"kind":"file","size":10,"name":"a",)" + b + "}", "ok"},
        {false, nullptr, R"({"kind":"file","size":10737418240,)" + b + "}", "Files are limited to 4 GB each."},
        {false, &open, R"({"kind":"file","size":1,)" + b + "}", "Choose a file name."},
        {false, &open, R"({"kind":"file","size":0,"name":"a.txt",)" + b + "}", "ok"},
        {false, nullptr, R"({"kind":"text","size":0,)" + b + "}", "ok"},
        {false, nullptr, R"({"kind":"image","size":67108864,"batch":"{67e55044-10b1-426f-9247-bb680e5fe0c8}"})", "ok"},
        {false, nullptr, R"([1])", "Choose a transfer type."},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(check_send_start(c.upload, c.batch, message(c.text))), c.want) << c.text;
}

TEST(SendStart, PasteOnlyWhenTheLiteralTrue) {
    const std::string head = R"({"kind":"text","size":0,"batch":")" + std::string(kBatch) + "\"";
    struct Case {
        std::string paste;
        bool want;
    };
    for (const Case& c : {Case{"", false}, Case{R"(,"paste":true)", true}, Case{R"(,"paste":"true")", false},
                          Case{R"(,"paste":1)", false}, Case{R"(,"paste":false)", false}}) {
        const auto start = check_send_start(false, nullptr, message(head + c.paste + "}"));
        ASSERT_TRUE(start) << c.paste;
        EXPECT_EQ(start->paste, c.want) << c.paste;
        EXPECT_EQ(start->batch, kBatch);
        EXPECT_FALSE(start->name);
    }
}

TEST(SendEnd, ChecksInOrder) {
    const std::string digest(64, 'a');
    struct Case {
        std::optional<std::uint32_t> upload;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {1, R"({})", "This file transfer is invalid."},
        {1, R"({"transfer":4294967296})", "This file transfer is invalid."},
        {1, R"({"transfer":"1"})", "This file transfer is invalid."},
        {std::nullopt, R"({"transfer":1})", "There is no file being sent."},
        {2, R"({"transfer":1})", "There is no file being sent."},
        {1, R"({"transfer":1})", "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(check_send_end_transfer(c.upload, message(c.text))), c.want) << c.text;

    struct DigestCase {
        std::uint64_t written;
        std::string text;
        std::string want;
    };
    const DigestCase digests[] = {
        {10, R"({"transfer":1})", "The file checksum is missing."},
        {9, R"({"sha256":")" + digest + "\"}", "The file checksum did not match. Please send it again."},
        {10, R"({"sha256":")" + std::string(64, 'A') + "\"}", "The file checksum did not match. Please send it again."},
        {10, R"({"sha256":")" + digest + "\"}", "ok"},
    };
    for (const DigestCase& c : digests) {
        EXPECT_EQ(outcome(check_send_end_digest(c.written, 10, digest, message(c.text))), c.want) << c.text;
    }
}

TEST(BatchEndAndPull, ChecksInOrder) {
    const FileBatch braces{.id = "{67e55044-10b1-426f-9247-bb680e5fe0c8}"};
    EXPECT_EQ(outcome(check_batch_end(true, &braces, message("{}"))), "Wait for the current file to finish.");
    EXPECT_EQ(outcome(check_batch_end(false, nullptr, message("{}"))), "There is no file batch.");
    EXPECT_EQ(outcome(check_batch_end(false, &braces, message(R"({"batch":1})"))), "This file batch is invalid.");
    EXPECT_EQ(outcome(check_batch_end(false, &braces, message(R"({"batch":"67e55044-10b1-426f-9247-bb680e5fe0c8"})"))),
              "This file batch is invalid.");
    EXPECT_EQ(outcome(check_batch_end(false, &braces, message(R"({"batch":"{67e55044-10b1-426f-9247-bb680e5fe0c8}"})"))),
              "ok");

    EXPECT_EQ(outcome(check_pull(true, message(R"({"index":0})"))), "Wait for the current download to finish.");
    EXPECT_EQ(outcome(check_pull(false, message(R"({"index":-1})"))), "Choose a copied file.");
    EXPECT_EQ(outcome(check_pull(false, message(R"({"index":"0"})"))), "Choose a copied file.");
    EXPECT_EQ(*check_pull(false, message(R"({"index":3})")), 3u);
}

TEST(TransferCounter, CountsFromOneAndStopsAtTheTop) {
    TransferCounter counter;
    EXPECT_EQ(*counter.allocate(), 1u);
    EXPECT_EQ(*counter.allocate(), 2u);
    counter.set_last(4'294'967'294u);
    EXPECT_EQ(*counter.allocate(), 4'294'967'295u);
    const auto refused = counter.allocate();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Reconnect before sending more files.");
}

}  // namespace
}  // namespace quillmarsh::host::exchange_v2
