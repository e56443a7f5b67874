#include "exchange_v2/upload_requests.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::host::exchange_v2 {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kBatch = "67e55044-10b1-426f-9247-bb680e5fe0c8";

json::Value message(const std::string& text) { return *json::parse(text); }
std::string digest_of(std::string_view text) { return crypto::hex(crypto::sha256(crypto::as_bytes(text))); }

class UploadRequestsTest : public ::testing::Test {
protected:
    quillmarsh::testing::TempDir root;
    TransferCounter ids;
    UploadState state{.ids = &ids};
    fs::path downloads() const { return root.path() / "Downloads" / "Quillmarsh"; }
    UploadFolders folders() const { return {downloads(), root.path() / "tmp" / "Quillmarsh-clipboard"}; }

    Result<json::Value> start(const std::string& kind, std::size_t size, const std::string& extra = "") {
        return handle_send_start(state,
                                 message(R"({"kind":")" + kind + R"(","size":)" + std::to_string(size) +
                                         R"(,"batch":")" + std::string(kBatch) + "\"" + extra + "}"),
                                 folders());
    }
    void frames(std::string_view bytes) {
        ASSERT_TRUE(state.upload);
        for (std::size_t at = 0; at < bytes.size(); at += 32'768) {
            const std::string_view part = bytes.substr(at, 32'768);
            const std::vector<std::uint8_t> payload(part.begin(), part.end());
            ASSERT_TRUE(exchange::write_received_chunk(state.upload->file, at, payload));
        }
    }
    Result<SendEnd> end(std::uint32_t transfer, const std::string& sha256) {
        return handle_send_end(state,
                               message(R"({"transfer":)" + std::to_string(transfer) + R"(,"sha256":")" + sha256 + "\"}"),
                               downloads());
    }
};

TEST_F(UploadRequestsTest, AFileInABatchWithPaste) {
    const std::string content(100'000, 'q');
    const auto started = start("file", content.size(), R"(,"name":"notes.txt","paste":true)");
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ(json::to_sorted_text(*started), R"({"transfer":1})");
    frames(content);
    const auto ended = end(1, digest_of(content));
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_EQ(json::to_sorted_text(ended->result), R"({"path":"Downloads/Quillmarsh/notes.txt"})");
    EXPECT_FALSE(state.pending_ack);
    std::ifstream saved(downloads() / "notes.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), content);
    const auto pasted = handle_batch_end(state, message(R"({"batch":")" + std::string(kBatch) + "\"}"));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, std::vector<std::string>{(downloads() / "notes.txt").string()});
    EXPECT_FALSE(state.batch);
}

TEST_F(UploadRequestsTest, EmptyTextAndItsAcknowledgement) {
    ASSERT_TRUE(start("text", 0));
    const auto ended = end(1, digest_of(""));
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_EQ(state.pending_ack, 1u);
    ASSERT_TRUE(ended->clipboard);
    EXPECT_EQ(ended->clipboard->kind, "text");
    EXPECT_TRUE(ended->clipboard->bytes.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(folders().clipboard_items / ".part"), fs::directory_iterator()), 0);
}

TEST_F(UploadRequestsTest, FailuresEndTheUpload) {
    struct Case {
        const char* name;
        std::string kind;
        std::string content;
        bool upper_digest;
        std::string error;
    };
    const Case cases[] = {
        {"uppercase digest", "file", "abc", true, "The file checksum did not match. Please send it again."},
        {"text not UTF-8", "text", "\xFF\xFE", false, "This text is not valid UTF-8."},
    };
    for (const Case& c : cases) {
        state.upload.reset();
        state.batch.reset();
        ASSERT_TRUE(start(c.kind, c.content.size(), R"(,"name":"x.bin")")) << c.name;
        frames(c.content);
        const std::uint32_t transfer = state.upload->cursor.transfer;
        std::string digest = digest_of(c.content);
        if (c.upper_digest) {
            for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        const auto ended = end(transfer, digest);
        ASSERT_FALSE(ended) << c.name;
        EXPECT_EQ(ended.error().message(), c.error) << c.name;
        EXPECT_FALSE(state.upload) << c.name;
        EXPECT_EQ(end(transfer, digest).error().message(), "There is no file being sent.") << c.name;
    }
    EXPECT_FALSE(fs::exists(downloads() / "x.bin"));
}

TEST_F(UploadRequestsTest, StartRefusals) {
    ASSERT_TRUE(start("file", 1, R"(,"name":"a")"));
    EXPECT_EQ(start("file", 1, R"(,"name":"b")").error().message(), "A transfer is already active.");
    state.upload.reset();
    EXPECT_EQ(start("file", 1, R"(,"name":"con")").error().message(), "This file name is not supported.");
    state.batch.reset();
    UploadState no_downloads{.ids = &ids};
    const UploadFolders missing{fail("The Downloads folder is unavailable."), folders().clipboard_items};
    const auto refused = handle_send_start(
        no_downloads, message(R"({"kind":"file","size":1,"name":"a","batch":")" + std::string(kBatch) + "\"}"), missing);
    EXPECT_EQ(refused.error().message(), "The Downloads folder is unavailable.");
    ids.set_last(4'294'967'295u);
    EXPECT_EQ(start("text", 1).error().message(), "Reconnect before sending more files.");
    EXPECT_FALSE(state.upload);
    EXPECT_EQ(state.batch->started, 1u) << "the batch counts the item that failed";
}

}  // namespace
}  // namespace quillmarsh::host::exchange_v2
