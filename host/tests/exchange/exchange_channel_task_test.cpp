// The exchange channel task in virtual time: a scripted viewer on a test channel, the input
// thread's clipboard answered on the runtime from an in-memory clipboard.

#include <gtest/gtest.h>

#include <fstream>

#include "clipboard_watch/clipboard_files.hpp"
#include "exchange/exchange_channel_task.hpp"
#include "input/clipboard_requests.hpp"
#include "input/recorded_batches.hpp"
#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/test_data_channel.hpp"

namespace quillmarsh::host::exchange {
namespace {

namespace rt = quillmarsh::runtime;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string digest_of(std::string_view bytes) { return crypto::hex(crypto::sha256(crypto::as_bytes(bytes))); }

std::vector<std::uint8_t> frame(std::uint32_t transfer, std::uint32_t index, std::uint64_t offset, std::string_view payload) {
    std::vector<std::uint8_t> out;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(transfer >> s));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(index >> s));
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(offset >> s));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

class ExchangeChannelTaskTest : public ::testing::Test {
public:
    quillmarsh::testing::TempDir home;
    host::testing::TestDataChannel channel{"exchange"};
    std::shared_ptr<platform::Clipboard> clipboard = platform::in_memory_clipboard();
    clipboard_watch::LastClipboardWrite record;
    bool announcing = false;
    input::testing::RecordedBatches batches;
    input::Injection injection{batches.sender(), batches.helper(), input::testing::two_displays, input::Clock::now()};
    std::pair<rt::Sender<ports::InputRequest>, rt::Receiver<ports::InputRequest>> queue =
        rt::bounded<ports::InputRequest>(ports::kInputQueueCapacity);
    std::shared_ptr<input::InputService> service = std::make_shared<input::InputService>(
        queue.first, std::make_shared<std::atomic<std::uint64_t>>(0), rt::broadcast<ports::ClipboardNotice>(1).first);

    fs::path downloads() const { return home.path() / "Downloads" / "Quillmarsh"; }
    ExchangeChannelInputs inputs() {
        return {.channel = channel.channel(),
                .input = service,
                .downloads = [this]() -> Result<fs::path> { return downloads(); },
                .clipboard_items = [this]() -> Result<fs::path> { return home.path() / "tmp" / "Quillmarsh-clipboard"; },
                .clipboard = [this] { return announcing ? clipboard : nullptr; },
                .last_write = &record};
    }
    void push_frame(const std::vector<std::uint8_t>& bytes) const {
        channel.channel()->received({.is_string = false, .data = bytes});
    }
    // The replies, in order, by their "id".
    json::Value reply(std::uint64_t id) const {
        for (const auto& text : channel.sent()) {
            auto value = json::parse(text);
            if (!value) continue;
            const json::Value* got = value->find("id");
            if (got != nullptr && got->as_unsigned() != nullptr && *got->as_unsigned() == id) return *value;
        }
        return {};
    }
    static std::string error_of(const json::Value& reply) {
        const json::Value* error = reply.find("error");
        return error != nullptr && error->as_string() != nullptr ? *error->as_string() : "";
    }
    std::size_t part_files() const {
        std::size_t count = 0;
        for (const fs::path& folder : {downloads() / ".part", home.path() / "tmp" / "Quillmarsh-clipboard" / ".part"}) {
            if (fs::exists(folder)) count += static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
        }
        return count;
    }

    template <class F>
    void run(F story) {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(drive(*this, story));
    }

    // The input thread's clipboard part, answered on the runtime.
    static rt::awaitable<void> serve_clipboard(ExchangeChannelTaskTest& t) {
        input::WorkerClipboard worker{t.clipboard, &t.record};
        while (true) {
            std::optional<ports::InputRequest> request = co_await t.queue.second.recv();
            if (!request) break;
            if (auto* text = std::get_if<ports::ClipboardText>(&*request)) {
                std::move(*text->reply).send(input::answer_clipboard_text(worker, t.injection, *text));
            } else if (auto* image = std::get_if<ports::ClipboardImage>(&*request)) {
                std::move(*image->reply).send(input::answer_clipboard_image(worker, t.injection, *image));
            }
        }
    }

    template <class F>
    static rt::awaitable<void> drive(ExchangeChannelTaskTest& t, F story) {
        rt::JoinHandle<void> server = rt::spawn(serve_clipboard(t));
        rt::JoinHandle<void> task = rt::spawn(exchange_channel_task(t.inputs()));
        co_await story(t);
        t.channel.close();
        Result<void> ended = co_await task.join();
        EXPECT_TRUE(ended);
        server.abort();
    }
};

rt::awaitable<void> settle() { co_await rt::sleep(1ms); }

TEST_F(ExchangeChannelTaskTest, GreetsThenWritesAndReadsClipboardTextInTheFirstProtocol) {
    run([](ExchangeChannelTaskTest& t) -> rt::awaitable<void> {
        co_await settle();
        EXPECT_EQ(t.channel.sent().at(0).substr(0, 18), R"({"batchFiles":20,")");
        const std::string text = base64::encode(crypto::as_bytes("héllo"));
        t.channel.push(R"({"id":1,"op":"clipboard-write","text":")" + text + R"(","paste":true})");
        t.channel.push(R"({"id":2,"op":"clipboard-read"})");
        t.channel.push(R"({"id":3,"op":"clipboard-write","text":"/w=="})");  // not UTF-8
        co_await settle();
        EXPECT_EQ(t.channel.sent().at(1), R"({"id":1,"ok":true,"result":{}})");
        EXPECT_EQ(*t.reply(2).find("result")->find("text")->as_string(), text);
        EXPECT_EQ(error_of(t.reply(3)), "This text is not valid UTF-8.");
        EXPECT_EQ(t.record.digest, "text:" + digest_of("héllo"));
        EXPECT_EQ(t.batches.helper_records.size(), 4u);  // Ctrl+V
    });
}

TEST_F(ExchangeChannelTaskTest, ReceivesAFirstProtocolFileUnderAFreeName) {
    fs::create_directories(downloads());
    { std::ofstream(downloads() / "report.txt") << "old"; }
    run([](ExchangeChannelTaskTest& t) -> rt::awaitable<void> {
        const std::string body = "twelve bytes";
        t.channel.push(R"({"id":1,"op":"file-start","name":"report.txt","size":12})");
        t.channel.push(R"({"id":2,"op":"file-chunk","offset":0,"data":")" + base64::encode(crypto::as_bytes(body)) + R"("})");
        t.channel.push(R"({"id":3,"op":"file-end","sha256":")" + digest_of(body) + R"("})");
        t.channel.push(R"({"id":4,"op":"file-chunk","offset":0,"data":""})");
        // The finished file holds nothing: the next transfer may start.
        t.channel.push(R"({"id":5,"op":"file-start","name":"next.txt","size":1})");
        t.channel.push(R"({"id":6,"op":"cancel"})");
        t.channel.push(R"({"id":7,"op":"send-start","kind":"text","size":1,"batch":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"})");
        t.channel.push(R"({"id":8,"op":"cancel"})");
        co_await settle();
        EXPECT_EQ(*t.reply(3).find("result")->find("name")->as_string(), "report (2).txt");
        EXPECT_EQ(error_of(t.reply(4)), "No active file");
        EXPECT_EQ(error_of(t.reply(5)), "");
        EXPECT_EQ(error_of(t.reply(7)), "");
        std::ifstream saved(t.downloads() / "report (2).txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), body);
        EXPECT_EQ(t.part_files(), 0u);
    });
}

TEST_F(ExchangeChannelTaskTest, SecondProtocolTextGoesThroughFramesOntoTheClipboard) {
    run([](ExchangeChannelTaskTest& t) -> rt::awaitable<void> {
        const std::string batch = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
        t.channel.push(R"({"id":1,"op":"send-start","kind":"text","size":5,"batch":")" + batch + R"("})");
        co_await settle();
        const std::uint64_t transfer = *t.reply(1).find("result")->find("transfer")->as_unsigned();
        t.push_frame(frame(static_cast<std::uint32_t>(transfer), 0, 0, "hello"));
        t.push_frame(frame(static_cast<std::uint32_t>(transfer), 0, 5, "x"));  // wrong order: refused
        co_await settle();
        const std::vector<std::string> sent = t.channel.sent();
        EXPECT_EQ(sent.at(2), R"({"event":"ack","offset":5,"transfer":1})");
        EXPECT_EQ(sent.at(3), R"({"error":"The file frames arrived in the wrong order.","op":"cancel","transfer":1})");
        // The refusal ended the upload: send it again.
        t.channel.push(R"({"id":2,"op":"send-start","kind":"text","size":5,"batch":")" + batch + R"("})");
        co_await settle();
        t.push_frame(frame(2, 0, 0, "hello"));
        t.channel.push(R"({"id":3,"op":"send-end","transfer":2,"sha256":")" + digest_of("hello") + R"("})");
        t.channel.push(R"({"id":4,"op":"batch-end","batch":")" + batch + R"("})");
        co_await settle();
        EXPECT_EQ(t.channel.sent().back(), R"({"id":4,"ok":true,"result":{}})");
        auto text = t.clipboard->read(input::kClipboardTextFormat);
        EXPECT_TRUE(text && *text);
        if (text && *text) EXPECT_EQ(std::string((*text)->begin(), (*text)->end()), "hello");
        EXPECT_EQ(t.record.digest, "text:" + digest_of("hello"));
        EXPECT_EQ(t.part_files(), 0u);
    });
}

TEST_F(ExchangeChannelTaskTest, AnEmptyFileIsAcknowledgedBeforeItsReply) {
    run([](ExchangeChannelTaskTest& t) -> rt::awaitable<void> {
        t.channel.push(R"({"id":1,"op":"send-start","kind":"file","name":"empty.bin","size":0,"batch":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"})");
        t.channel.push(R"({"id":2,"op":"send-end","transfer":1,"sha256":")" + digest_of("") + R"("})");
        co_await settle();
        const std::vector<std::string> sent = t.channel.sent();
        EXPECT_EQ(sent.size(), 4u);
        if (sent.size() < 4) co_return;
        EXPECT_EQ(sent[2], R"({"event":"ack","offset":0,"transfer":1})");
        EXPECT_EQ(sent[3], R"({"id":2,"ok":true,"result":{"path":"Downloads/Quillmarsh/empty.bin"}})");
    });
}

TEST_F(ExchangeChannelTaskTest, SilenceDropsHeldTransfersAndTheirTemporaryFiles) {
    run([](ExchangeChannelTaskTest& t) -> rt::awaitable<void> {
        t.channel.push(R"({"id":1,"op":"file-start","name":"a.txt","size":3})");
        co_await settle();
        EXPECT_EQ(t.part_files(), 1u);
        co_await rt::sleep(61s);
        EXPECT_EQ(t.part_files(), 0u);
        t.channel.push(R"({"id":2,"op":"file-end","sha256":""})");
        co_await settle();
        EXPECT_EQ(error_of(t.reply(2)), "No active file");
    });
}

TEST_F(ExchangeChannelTaskTest, AnOversizedMessageEndsTheExchangeAloneLeavingTheChannelOpen) {
    log::Capture logs;
    run([&logs](ExchangeChannelTaskTest& t) -> rt::awaitable<void> {
        t.channel.push(R"({"id":1,"op":"send-start","kind":"file","name":"a.bin","size":9,"batch":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"})");
        co_await settle();
        EXPECT_EQ(t.part_files(), 1u);
        t.channel.push(std::string(49'152, ' '));  // read, and ignored as no JSON
        t.channel.push(R"({"id":2,"op":"clipboard-read"})");
        co_await settle();
        EXPECT_NE(t.reply(2).find("ok"), nullptr);
        const std::size_t sent = t.channel.sent().size();
        t.channel.push(std::string(49'153, ' '));
        t.channel.push(R"({"id":3,"op":"clipboard-read"})");
        co_await settle();
        EXPECT_TRUE(logs.contains("the exchange ended: the viewer's message was too large"));
        EXPECT_EQ(t.channel.channel()->state(), rtc::peer_connection::DataChannelState::Open);
        EXPECT_EQ(t.channel.sent().size(), sent);  // nothing more is read or sent
        EXPECT_EQ(t.part_files(), 0u);
    });
}

TEST_F(ExchangeChannelTaskTest, AnnouncesTheClipboardAtOnceAndItsOwnWritesByTheRecordedDigest) {
    announcing = true;
    ASSERT_TRUE(clipboard->write({{"UTF8_STRING", platform::ClipboardBytes{'a', 'b'}}}));
    run([](ExchangeChannelTaskTest& t) -> rt::awaitable<void> {
        co_await settle();
        EXPECT_EQ(t.channel.sent().at(1), R"({"digest":"text:)" + digest_of("ab") + R"(","event":"clipboard-changed","files":[],"size":2})");
        co_await rt::sleep(1s);
        EXPECT_EQ(t.channel.sent().size(), 2u);  // no change, no event
        const std::string text = base64::encode(crypto::as_bytes("hello"));
        t.channel.push(R"({"id":1,"op":"clipboard-write","text":")" + text + R"("})");
        // The record, not the clipboard, names the host's own write.
        co_await settle();
        t.record.digest = "text:recorded";
        co_await rt::sleep(300ms);
        const std::vector<std::string> sent = t.channel.sent();
        EXPECT_EQ(sent.back(), R"({"digest":"text:recorded","event":"clipboard-changed","files":[],"size":5})");
    });
}

TEST_F(ExchangeChannelTaskTest, FilesPastedFromTheViewerAreOfferedAsCopiedFilesToItAndToTheNextViewer) {
    announcing = true;
    run([](ExchangeChannelTaskTest& t) -> rt::awaitable<void> {
        const std::string batch = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
        t.channel.push(R"({"id":1,"op":"send-start","kind":"file","name":"pasted.bin","size":5,"paste":true,"batch":")" + batch + R"("})");
        co_await settle();
        t.push_frame(frame(1, 0, 0, "hello"));
        t.channel.push(R"({"id":2,"op":"send-end","transfer":1,"sha256":")" + digest_of("hello") + R"("})");
        t.channel.push(R"({"id":3,"op":"batch-end","batch":")" + batch + R"("})");
        co_await rt::sleep(1s);
        EXPECT_EQ(error_of(t.reply(3)), "");
        auto listed = clipboard_watch::read_clipboard_files(*t.clipboard);
        EXPECT_TRUE(listed && listed->size() == 1 && listed->front().name == "pasted.bin");
        const std::string offered = R"({"event":"clipboard-changed","files":[{"dir":false,"name":"pasted.bin","size":5}]})";
        EXPECT_EQ(t.channel.sent().back(), offered);
        // The next viewer's channel, the clipboard untouched since: its first event offers the file too.
        host::testing::TestDataChannel next{"exchange"};
        ExchangeChannelInputs inputs = t.inputs();
        inputs.channel = next.channel();
        rt::JoinHandle<void> task = rt::spawn(exchange_channel_task(std::move(inputs)));
        co_await rt::sleep(300ms);
        EXPECT_EQ(next.sent().back(), offered);
        next.push(R"({"id":1,"op":"pull","index":0})");
        co_await rt::sleep(300ms);
        EXPECT_EQ(next.sent().back().substr(0, 17), R"({"event":"done",")");
        next.close();
        EXPECT_TRUE(co_await task.join());
    });
}

TEST_F(ExchangeChannelTaskTest, PullsAnAnnouncedFileAndTheClipboardAfterTheirReplies) {
    announcing = true;
    const fs::path copied = home.path() / "copied.bin";
    { std::ofstream(copied, std::ios::binary) << std::string(100'000, 'q'); }
    ASSERT_TRUE(clipboard_watch::write_clipboard_files(*clipboard, {copied.string()}));
    run([](ExchangeChannelTaskTest& t) -> rt::awaitable<void> {
        const std::string body(100'000, 'q');
        co_await settle();
        EXPECT_NE(t.channel.sent().at(1).find(R"("files":[{"dir":false,"name":"copied.bin","size":100000}])"), std::string::npos);
        t.channel.push(R"({"id":1,"op":"pull","index":0})");
        t.channel.push(R"({"id":2,"op":"pull","index":0})");
        co_await rt::sleep(1s);
        std::vector<std::string> sent = t.channel.sent();
        EXPECT_EQ(sent.at(2), R"({"id":1,"ok":true,"result":{"kind":"file","name":"copied.bin","size":100000,"transfer":1}})");
        EXPECT_EQ(error_of(t.reply(2)), "Wait for the current download to finish.");
        std::string received;
        for (const auto& message : sent) {
            if (message.size() > 16 && message[0] == '\0') received += message.substr(16);
        }
        EXPECT_EQ(received, body);
        EXPECT_EQ(sent.back(), R"({"event":"done","sha256":")" + digest_of(body) + R"(","transfer":1})");
        // The ended send is swept: the clipboard itself can be pulled next.
        EXPECT_TRUE(t.clipboard->write({{"UTF8_STRING", platform::ClipboardBytes{'h', 'i'}}}));
        t.channel.push(R"({"id":3,"op":"pull-clipboard"})");
        co_await rt::sleep(1s);
        EXPECT_EQ(*t.reply(3).find("result")->find("kind")->as_string(), "text");
        const std::vector<std::string> later = t.channel.sent();  // the announcer tells of the change too
        const std::string done = R"({"event":"done","sha256":")" + digest_of("hi") + R"(","transfer":2})";
        EXPECT_NE(std::find(later.begin(), later.end(), done), later.end());
    });
}

}  // namespace
}  // namespace quillmarsh::host::exchange
