// The viewer's exchange in virtual time against the host's own exchange channel task, each side with an
// in-memory clipboard, over an in-memory channel pair; and against a scripted first-version host.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/xattr.h>
#include <fstream>

#include "channel_pair.hpp"
#include "clipboard/local_clipboard.hpp"
#include "clipboard/sync_flags.hpp"
#include "clipboard/sync_loop.hpp"
#include "exchange/channel_task.hpp"
#include "exchange/clipboard_pull.hpp"
#include "exchange/requests.hpp"
#include "exchange/send_files.hpp"
#include "exchange_v2/clipboard_send.hpp"
#include "exchange_v2/receive.hpp"
#include "exchange/exchange_channel_task.hpp"
#include "input/clipboard_requests.hpp"
#include "input/recorded_batches.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/exchange/uri_list.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::viewer::exchange {
namespace {

namespace rt = quillmarsh::runtime;
namespace fs = std::filesystem;
namespace hx = quillmarsh::host;
namespace pc = rtc::peer_connection;
using namespace std::chrono_literals;

std::string text_of(platform::Clipboard& clipboard) {
    auto read = clipboard.read("UTF8_STRING");
    if (!read || !*read) return "";
    return std::string((*read)->begin(), (*read)->end());
}

void write_text(platform::Clipboard& clipboard, const std::string& text) {
    platform::ClipboardFormats formats;
    formats.emplace_back("UTF8_STRING", platform::ClipboardBytes(text.begin(), text.end()));
    ASSERT_TRUE(clipboard.write(std::move(formats)));
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

std::size_t part_files(const fs::path& folder) {
    if (!fs::exists(folder)) return 0;
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".part") ++count;
    }
    return count;
}

struct LogLines {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    LogLines() {
        log::install(log::Filter::parse("info").value(), log::line_sink([lines = lines, mutex = mutex](std::string_view line) {
            std::lock_guard lock(*mutex);
            lines->emplace_back(line);
        }, false));
    }
    ~LogLines() { log::install(log::Filter::default_filter(), log::console_sink(log::Destination::Stderr, false)); }
    std::size_t count(std::string_view text) const {
        std::lock_guard lock(*mutex);
        std::size_t n = 0;
        for (const auto& line : *lines) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    bool has(std::string_view text) const {
        std::lock_guard lock(*mutex);
        for (const auto& line : *lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

class ExchangeLinkTest : public ::testing::Test {
public:
    quillmarsh::testing::TempDir home;
    std::pair<std::shared_ptr<pc::DataChannel>, std::shared_ptr<pc::DataChannel>> channels = testing::channel_pair("exchange");
    std::shared_ptr<platform::Clipboard> host_clipboard = platform::in_memory_clipboard();
    std::shared_ptr<platform::Clipboard> viewer_clipboard = platform::in_memory_clipboard();
    hx::clipboard_watch::LastClipboardWrite record;
    hx::input::testing::RecordedBatches batches;
    hx::input::Injection injection{batches.sender(), batches.helper(), hx::input::testing::two_displays, hx::input::Clock::now()};
    std::pair<rt::Sender<hx::ports::InputRequest>, rt::Receiver<hx::ports::InputRequest>> queue =
        rt::bounded<hx::ports::InputRequest>(hx::ports::kInputQueueCapacity);
    std::shared_ptr<hx::input::InputService> service = std::make_shared<hx::input::InputService>(
        queue.first, std::make_shared<std::atomic<std::uint64_t>>(0), rt::broadcast<hx::ports::ClipboardNotice>(1).first);
    std::shared_ptr<ExchangeState> state;
    std::optional<rt::Receiver<ClipboardNotice>> notices;

    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        clipboard::set_window_active(true);
        clipboard::clipboard_sync_setting() = true;
    }
    // The viewer's clipboard sync on its clipboard, as a session runs it.
    void start_sync() {
        auto local = std::make_shared<clipboard::SystemClipboard>(viewer_clipboard);
        rt::spawn(clipboard::clipboard_sync_task(state, std::move(*notices), local)).detach();
    }
    fs::path host_downloads() const { return home.path() / "host" / "Downloads" / "Quillmarsh"; }
    fs::path viewer_downloads() const { return home.path() / "Downloads" / "Quillmarsh"; }

    hx::exchange::ExchangeChannelInputs host_inputs() {
        return {.channel = channels.second,
                .input = service,
                .downloads = [this]() -> Result<fs::path> { return host_downloads(); },
                .clipboard_items = [this]() -> Result<fs::path> { return home.path() / "host" / "tmp"; },
                .clipboard = [this] { return host_clipboard; },
                .last_write = &record};
    }

    template <class F>
    void run(F story) {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(drive(*this, story));
    }

    static rt::awaitable<void> serve_clipboard(ExchangeLinkTest& t) {
        hx::input::WorkerClipboard worker{t.host_clipboard, &t.record};
        while (true) {
            std::optional<hx::ports::InputRequest> request = co_await t.queue.second.recv();
            if (!request) break;
            if (auto* text = std::get_if<hx::ports::ClipboardText>(&*request)) {
                std::move(*text->reply).send(hx::input::answer_clipboard_text(worker, t.injection, *text));
            } else if (auto* image = std::get_if<hx::ports::ClipboardImage>(&*request)) {
                std::move(*image->reply).send(hx::input::answer_clipboard_image(worker, t.injection, *image));
            }
        }
    }

    template <class F>
    static rt::awaitable<void> drive(ExchangeLinkTest& t, F story) {
        rt::JoinHandle<void> server = rt::spawn(serve_clipboard(t));
        rt::JoinHandle<void> host = rt::spawn(hx::exchange::exchange_channel_task(t.host_inputs()));
        auto [notice_tx, notice_rx] = rt::unbounded<ClipboardNotice>();
        t.state = create_exchange_state(t.channels.first, std::move(notice_tx));
        t.notices.emplace(std::move(notice_rx));
        co_await rt::sleep(100ms);
        co_await story(t);
        end_exchange(*t.state);
        t.channels.first->close();
        (void)co_await host.join();
        server.abort();
        co_await rt::sleep(10ms);
    }
};

rt::awaitable<void> sync_story(ExchangeLinkTest& t) {
    t.start_sync();
    co_await rt::sleep(2s);
    EXPECT_EQ(text_of(*t.host_clipboard), "");  // the content there when sync began stays here
    EXPECT_EQ(text_of(*t.viewer_clipboard), "there before sync");  // and the host's empty clipboard leaves it

    write_text(*t.viewer_clipboard, "from the viewer");
    co_await rt::sleep(2s);
    EXPECT_EQ(text_of(*t.host_clipboard), "from the viewer");
    const std::uint32_t viewer_after_send = t.viewer_clipboard->sequence_number();
    co_await rt::sleep(2s);
    EXPECT_EQ(t.viewer_clipboard->sequence_number(), viewer_after_send);  // no echo back

    write_text(*t.host_clipboard, "from the host");
    co_await rt::sleep(2s);
    EXPECT_EQ(text_of(*t.viewer_clipboard), "from the host");
    const std::uint32_t host_after_pull = t.host_clipboard->sequence_number();
    co_await rt::sleep(2s);
    EXPECT_EQ(t.host_clipboard->sequence_number(), host_after_pull);  // nor the other way
}

TEST_F(ExchangeLinkTest, SyncMovesEachNewCopyOnceEachWayWithoutEchoOrBaseline) {
    LogLines logs;
    write_text(*viewer_clipboard, "there before sync");
    run(sync_story);
    EXPECT_TRUE(logs.has("clipboard: here \u2192 host (text)"));
    EXPECT_TRUE(logs.has("clipboard: host \u2192 here (text)"));
    EXPECT_TRUE(logs.has("clipboard sync stopped: session ended"));
}

rt::awaitable<void> inactive_story(ExchangeLinkTest& t) {
    clipboard::set_window_active(false);
    t.start_sync();
    write_text(*t.viewer_clipboard, "copied while away");
    co_await rt::sleep(2s);
    EXPECT_EQ(text_of(*t.host_clipboard), "");  // no pass while the window is inactive
    clipboard::set_window_active(true);
    co_await rt::sleep(1s);
    EXPECT_EQ(text_of(*t.host_clipboard), "");  // the activation's pass takes it as the baseline
    clipboard::clipboard_sync_setting() = false;
    write_text(*t.viewer_clipboard, "copied with sync off");
    co_await rt::sleep(2s);
    EXPECT_EQ(text_of(*t.host_clipboard), "");
    clipboard::clipboard_sync_setting() = true;
    co_await rt::sleep(1s);
    EXPECT_EQ(text_of(*t.host_clipboard), "copied with sync off");
}

TEST_F(ExchangeLinkTest, SyncWaitsForTheActiveWindowAndTheSetting) { run(inactive_story); }

rt::awaitable<void> empty_start_story(ExchangeLinkTest& t) {
    t.start_sync();
    co_await rt::sleep(1s);
    write_text(*t.viewer_clipboard, "the first copy");
    co_await rt::sleep(1s);
    EXPECT_EQ(text_of(*t.host_clipboard), "");  // the first content seen is the baseline, not the empty start
    write_text(*t.viewer_clipboard, "the second copy");
    co_await rt::sleep(1s);
    EXPECT_EQ(text_of(*t.host_clipboard), "the second copy");
}

TEST_F(ExchangeLinkTest, AnEmptyStartIsNoBaselineSoTheFirstCopyStaysHere) { run(empty_start_story); }

// The host's text written here is the last text seen: the viewer's earlier text copied again goes back
// to the host, while the same text copied twice goes once.
rt::awaitable<void> copy_again_story(ExchangeLinkTest& t) {
    t.start_sync();
    co_await rt::sleep(1s);
    write_text(*t.viewer_clipboard, "A");
    co_await rt::sleep(1s);
    EXPECT_EQ(text_of(*t.host_clipboard), "");  // the baseline
    write_text(*t.host_clipboard, "B");
    co_await rt::sleep(2s);
    EXPECT_EQ(text_of(*t.viewer_clipboard), "B");
    write_text(*t.viewer_clipboard, "A");
    co_await rt::sleep(2s);
    EXPECT_EQ(text_of(*t.host_clipboard), "A");
    const std::uint32_t host_after_send = t.host_clipboard->sequence_number();
    write_text(*t.viewer_clipboard, "A");
    co_await rt::sleep(2s);
    EXPECT_EQ(t.host_clipboard->sequence_number(), host_after_send);  // the same text again is no change
}

TEST_F(ExchangeLinkTest, TextCopiedAgainAfterTheHostsTextGoesBackOnce) {
    LogLines logs;
    run(copy_again_story);
    EXPECT_EQ(logs.count("clipboard: here \u2192 host (text)"), 1u);
}

rt::awaitable<void> large_text_story(ExchangeLinkTest& t) {
    auto pulling = pull_remote_clipboard(t.state);
    Result<RemoteClipboard> pulled = co_await std::move(pulling);
    EXPECT_TRUE(pulled) << (pulled ? "" : pulled.error().chain_text());
    if (pulled) EXPECT_EQ(std::get<std::string>(*pulled), std::string(40'000, 'q'));
    std::lock_guard lock(t.state->echo_mutex);
    EXPECT_EQ(t.state->echo.second_label,
              clipboard_kind_label(ClipboardKind::Text, crypto::as_bytes(std::string(40'000, 'q'))));
}

TEST_F(ExchangeLinkTest, ALargeTextComesThroughTheSecondProtocolAfterTheFirstRefusesIt) {
    write_text(*host_clipboard, std::string(40'000, 'q'));
    run(large_text_story);
    EXPECT_EQ(part_files(home.path()), 0u);
}

rt::awaitable<void> files_story(ExchangeLinkTest& t) {
    const fs::path local = t.home.path() / "notes.bin";
    { std::ofstream(local, std::ios::binary) << pattern(100'000); }
    const CancelFlag cancel{false};
    auto sending = send_files(t.state, cancel, {local.string()}, false);
    Result<std::vector<std::string>> saved = co_await std::move(sending);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().chain_text());
    if (saved) EXPECT_EQ(*saved, std::vector<std::string>{"notes.bin"});
    EXPECT_EQ(file_bytes(t.host_downloads() / "notes.bin"), pattern(100'000));

    // The host copies a file; the viewer receives it twice under free names.
    const fs::path copied = t.home.path() / "host" / "report.pdf";
    { std::ofstream(copied, std::ios::binary) << pattern(3'000'000); }
    const std::string uris = quillmarsh::exchange::encode_uri_list({copied.string()});
    platform::ClipboardFormats formats;
    formats.emplace_back("text/uri-list", platform::ClipboardBytes(uris.begin(), uris.end()));
    EXPECT_TRUE(t.host_clipboard->write(std::move(formats)));
    co_await rt::sleep(1s);
    const TransferSnapshot snapshot = transfer_snapshot(*t.state);
    EXPECT_EQ(snapshot.files.size(), 1u);
    for (const char* name : {"report.pdf", "report (2).pdf"}) {
        auto pulling = exchange_v2::pull_clipboard_item(t.state, 0, RemoteFile{.name = "report.pdf", .size = 3'000'000});
        Result<exchange_v2::ReceivedItem> item = co_await std::move(pulling);
        EXPECT_TRUE(item) << (item ? "" : item.error().chain_text());
        if (!item) break;
        EXPECT_EQ(std::get<exchange_v2::received::File>(*item).path, t.viewer_downloads() / name);
        EXPECT_EQ(file_bytes(t.viewer_downloads() / name), pattern(3'000'000));
    }
    char mark[64] = {};
    // Marked as downloaded from another computer, where the file system keeps user attributes.
    const ssize_t marked = ::getxattr((t.viewer_downloads() / "report.pdf").c_str(), "user.Zone.Identifier", mark, sizeof mark);
    if (marked >= 0 || errno != ENOTSUP) EXPECT_EQ(std::string(mark, std::max<ssize_t>(marked, 0)), "[ZoneTransfer]\r\nZoneId=3\r\n");
    const TransferSnapshot after = transfer_snapshot(*t.state);
    EXPECT_EQ(after.transfers.size(), 3u);
    for (const auto& entry : after.transfers) EXPECT_EQ(entry.state, "done") << entry.name;
}

TEST_F(ExchangeLinkTest, FilesGoBothWaysWhole) {
    run(files_story);
    EXPECT_EQ(part_files(home.path()), 0u);
}

rt::awaitable<void> end_story(ExchangeLinkTest& t) {
    fs::create_directories(t.home.path() / "host");
    const fs::path copied = t.home.path() / "host" / "big.bin";
    { std::ofstream(copied, std::ios::binary) << pattern(8'000'000); }
    const std::string uris = quillmarsh::exchange::encode_uri_list({copied.string()});
    platform::ClipboardFormats formats;
    formats.emplace_back("text/uri-list", platform::ClipboardBytes(uris.begin(), uris.end()));
    EXPECT_TRUE(t.host_clipboard->write(std::move(formats)));
    co_await rt::sleep(1s);
    EXPECT_EQ(transfer_snapshot(*t.state).files.size(), 1u);
    auto [done_tx, done_rx] = rt::oneshot<Result<exchange_v2::ReceivedItem>>();
    rt::spawn([](std::shared_ptr<ExchangeState> state, rt::OneShotSender<Result<exchange_v2::ReceivedItem>> done) -> rt::awaitable<void> {
        auto pulling = exchange_v2::pull_clipboard_item(state, 0, RemoteFile{.name = "big.bin", .size = 8'000'000});
        auto item = co_await std::move(pulling);
        std::move(done).send(std::move(item));
    }(t.state, std::move(done_tx))).detach();
    co_await rt::sleep(1s);
    EXPECT_EQ(part_files(t.viewer_downloads()), 1u);
    end_exchange(*t.state);
    end_exchange(*t.state);
    auto item = co_await done_rx.recv();
    EXPECT_TRUE(item && !*item);
    if (item && !*item) EXPECT_EQ(item->error().message(), "Session ended");
    EXPECT_EQ(part_files(t.viewer_downloads()), 0u);
    EXPECT_EQ(t.state->end_counter.load(), 1u);
    auto requesting = exchange_request(t.state, json::Value(json::Object{}));
    Result<json::Value> refused = co_await std::move(requesting);
    // After the end a request fails as one to a host without the exchange does.
    EXPECT_EQ(refused ? "" : refused.error().message(), kUpdateHost);
}

TEST_F(ExchangeLinkTest, EndingTheExchangeFailsTheReceiveAndLeavesNoTemporaryFile) { run(end_story); }

// A host of the first version on the other end, answering every request with success.
class FirstVersionHostTest : public ::testing::Test {
public:
    quillmarsh::testing::TempDir home;
    std::pair<std::shared_ptr<pc::DataChannel>, std::shared_ptr<pc::DataChannel>> channels = testing::channel_pair("exchange");
    std::vector<json::Value> requests;
    std::size_t frames = 0;
    bool silent = false;
    std::string greeting = R"({"ready":true})";
    // The result member of the reply to a request; none: no reply.
    std::function<std::optional<std::string>(const json::Value&)> result = [](const json::Value&) {
        return std::optional<std::string>("{}");
    };

    template <class F>
    void run(F story) {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(drive(*this, story));
    }
    static rt::awaitable<void> answer(FirstVersionHostTest& t) {
        (void)t.channels.second->send_text(t.greeting);
        while (auto message = co_await t.channels.second->read()) {
            if (!message->is_string) {
                ++t.frames;
                continue;
            }
            auto request = json::parse(std::string_view(reinterpret_cast<const char*>(message->data.data()), message->data.size()));
            if (!request) continue;
            t.requests.push_back(*request);
            const json::Value* id = request->find("id");
            if (t.silent || id == nullptr) continue;
            if (auto result = t.result(*request)) {
                (void)t.channels.second->send_text(fmt::format(R"({{"id":{},"ok":true,"result":{}}})", *id->as_unsigned(), *result));
            }
        }
    }
    template <class F>
    static rt::awaitable<void> drive(FirstVersionHostTest& t, F story) {
        rt::JoinHandle<void> host = rt::spawn(answer(t));
        auto [notice_tx, notice_rx] = rt::unbounded<ClipboardNotice>();
        auto state = create_exchange_state(t.channels.first, std::move(notice_tx));
        co_await rt::sleep(10ms);
        co_await story(t, state);
        end_exchange(*state);
        t.channels.first->close();
        (void)co_await host.join();
    }
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r.find("op") ? *r.find("op")->as_string() : "");
        return out;
    }
};

rt::awaitable<void> first_version_story(FirstVersionHostTest& t, std::shared_ptr<ExchangeState> state) {
    EXPECT_EQ(state->protocol_version.load(), 1u);
    auto pulling = exchange_v2::pull_clipboard_item(state, 0, std::nullopt);
    auto pulled = co_await std::move(pulling);
    EXPECT_EQ(pulled ? "" : pulled.error().message(), "Update the remote host to receive files.");

    const fs::path file = t.home.path() / "chunks.bin";
    { std::ofstream(file, std::ios::binary) << pattern(30'000); }
    const CancelFlag cancel{false};
    auto pasting = send_files(state, cancel, {file.string()}, true);
    auto pasted = co_await std::move(pasting);
    EXPECT_EQ(pasted ? "" : pasted.error().message(), "Update the remote host to paste copied files.");
    auto sending = send_files(state, cancel, {file.string()}, false);
    auto sent = co_await std::move(sending);
    EXPECT_TRUE(sent);
    EXPECT_EQ(t.ops(), (std::vector<std::string>{"file-start", "file-chunk", "file-chunk", "file-chunk", "file-end"}));
    std::vector<std::uint64_t> offsets;
    for (const auto& r : t.requests) {
        if (auto offset = unsigned_member(r, "offset")) offsets.push_back(*offset);
    }
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 12'288, 24'576}));
    EXPECT_EQ(*t.requests.front().find("id")->as_unsigned(), 2u);  // the file's own id came first

    // A file that grew past the limit after the check is refused without being read whole.
    { std::ofstream(file, std::ios::binary) << pattern(26'214'401); }
    auto big = upload_file_v1(state, cancel, file.string(), {.name = "chunks.bin", .size = 30'000});
    auto refused = co_await std::move(big);
    EXPECT_EQ(refused ? "" : refused.error().message(), "Files are limited to 25 MB each.");

    exchange_v2::ClipboardItem text{.kind = ClipboardKind::Text, .bytes = std::vector<std::uint8_t>(32'769, 'a')};
    auto writing = exchange_v2::paste_clipboard_on_host(state, text, true);
    auto written = co_await std::move(writing);
    EXPECT_EQ(written ? "" : written.error().message(), "Clipboard text is limited to 32 KB. Send a text file for larger content.");
    std::lock_guard lock(state->echo_mutex);
    EXPECT_FALSE(state->echo.first_label);  // put back after the failure
}

TEST_F(FirstVersionHostTest, FilesGoAsPacedChunksAndSecondProtocolAsksAreRefused) { run(first_version_story); }

rt::awaitable<void> silent_story(FirstVersionHostTest& t, std::shared_ptr<ExchangeState> state) {
    t.silent = true;
    const rt::Instant began = rt::now();
    auto requesting = exchange_request(state, json::Value(json::Object{{"op", "clipboard-content"}}));
    auto reply = co_await std::move(requesting);
    EXPECT_EQ(reply ? "" : reply.error().message(), kTimedOut);
    EXPECT_GE(rt::now() - began, 60s);
    // The late reply names a transfer: nobody waits, so the host is told to drop it.
    (void)t.channels.second->send_text(R"({"id":1,"ok":true,"result":{"transfer":3}})");
    co_await rt::sleep(10ms);
    EXPECT_EQ(json::to_text(t.requests.back()), R"({"op":"cancel","transfer":3})");
    EXPECT_TRUE(state->available());  // a time-out leaves the exchange usable
}

TEST_F(FirstVersionHostTest, ARepliesLateAfterSixtySecondsIsCancelled) { run(silent_story); }

std::string last_cancel(const FirstVersionHostTest& t) {
    for (auto r = t.requests.rbegin(); r != t.requests.rend(); ++r) {
        if (string_member(*r, "op") == "cancel") return json::to_text(*r);
    }
    return "";
}

rt::awaitable<void> stall_story(FirstVersionHostTest& t, std::shared_ptr<ExchangeState> state) {
    const fs::path file = t.home.path() / "big.bin";
    { std::ofstream(file, std::ios::binary) << pattern(6'000'000); }
    const CancelFlag cancel{false};
    const rt::Instant began = rt::now();
    auto sending = send_files(state, cancel, {file.string()}, false);
    auto sent = co_await std::move(sending);
    EXPECT_EQ(sent ? "" : sent.error().message(), kTimedOut);
    EXPECT_GE(rt::now() - began, 60s);
    EXPECT_EQ(t.frames, 128u);  // the window: 4 MiB in flight, never acknowledged
    EXPECT_EQ(last_cancel(t), R"({"op":"cancel","transfer":5})");
    EXPECT_EQ(json::to_text(t.requests.back().find("op") ? *t.requests.back().find("op") : json::Value()), R"("batch-end")");

    // The host's own transfer goes silent after its reply: cancelled after 60 s.
    auto pulling = exchange_v2::pull_clipboard_item(state, std::nullopt, std::nullopt);
    auto pulled = co_await std::move(pulling);
    EXPECT_EQ(pulled ? "" : pulled.error().message(), kTimedOut);
    co_await rt::sleep(10ms);
    EXPECT_EQ(last_cancel(t), R"({"op":"cancel","transfer":9})");
    const TransferSnapshot snapshot = transfer_snapshot(*state);
    EXPECT_EQ(snapshot.transfers.size(), 2u);
    if (snapshot.transfers.size() == 2) {
        EXPECT_EQ(snapshot.transfers[0].state, "error");
        EXPECT_EQ(snapshot.transfers[1].error, std::string(kTimedOut));
    }

    // Cancel all: the end counter moves, so the running upload stops at its next frame.
    t.result = [](const json::Value& request) -> std::optional<std::string> {
        return string_member(request, "op") == "send-start" ? std::optional<std::string>(R"({"transfer":6})") : "{}";
    };
    auto again = send_files(state, cancel, {file.string()}, false);
    rt::JoinHandle<Result<std::vector<std::string>>> upload = rt::spawn(std::move(again));
    co_await rt::sleep(100ms);
    state->end_counter.fetch_add(1);
    cancel_transfer(*state, 6, kCancelled);
    auto stopped = co_await upload.join();
    EXPECT_TRUE(stopped && !*stopped && (*stopped).error().message() == kCancelled);
    EXPECT_EQ(transfer_snapshot(*state).transfers.back().state, "cancelled");
}

TEST_F(FirstVersionHostTest, SecondProtocolStallsSilencesAndCancelAllEndTransfers) {
    greeting = R"({"ready":true,"exchange":2,"clipboardEvents":true})";
    result = [](const json::Value& request) -> std::optional<std::string> {
        const auto op = string_member(request, "op");
        if (op == "send-start") return R"({"transfer":5})";
        if (op == "pull-clipboard") return R"({"transfer":9,"size":100,"kind":"text"})";
        return "{}";
    };
    run(stall_story);
}

rt::awaitable<void> no_events_story(FirstVersionHostTest&, std::shared_ptr<ExchangeState> state) {
    auto [tx, rx] = rt::unbounded<ClipboardNotice>();
    auto local = std::make_shared<clipboard::SystemClipboard>(platform::in_memory_clipboard());
    rt::JoinHandle<void> sync = rt::spawn(clipboard::clipboard_sync_task(state, std::move(rx), local));
    co_await rt::sleep(1s);
    EXPECT_TRUE(sync.is_finished());
}

TEST_F(FirstVersionHostTest, AHostWithoutClipboardEventsTurnsSyncOffOnce) {
    LogLines logs;
    run(no_events_story);
    EXPECT_TRUE(logs.has("host does not announce clipboard changes; automatic clipboard sync off (update the host)"));
    EXPECT_FALSE(logs.has("clipboard sync stopped"));
}

// A text the host refuses is not on the host: copied again, it is tried again, and its refusal logged again.
rt::awaitable<void> refused_again_story(FirstVersionHostTest& t, std::shared_ptr<ExchangeState> state) {
    clipboard::set_window_active(true);
    clipboard::clipboard_sync_setting() = true;
    std::shared_ptr<platform::Clipboard> viewer_clipboard = platform::in_memory_clipboard();
    auto [tx, rx] = rt::unbounded<ClipboardNotice>();
    auto local = std::make_shared<clipboard::SystemClipboard>(viewer_clipboard);
    rt::spawn(clipboard::clipboard_sync_task(state, std::move(rx), local)).detach();
    write_text(*viewer_clipboard, "the baseline");
    co_await rt::sleep(1s);
    write_text(*viewer_clipboard, std::string(40'000, 'q'));
    co_await rt::sleep(2s);
    write_text(*viewer_clipboard, std::string(40'000, 'q'));
    co_await rt::sleep(2s);
    EXPECT_TRUE(t.requests.empty());  // refused here, before any request
}

TEST_F(FirstVersionHostTest, ARefusedTextCopiedAgainIsTriedAgain) {
    LogLines logs;
    greeting = R"({"ready":true,"clipboardEvents":true})";
    run(refused_again_story);
    EXPECT_EQ(logs.count("clipboard sync: Clipboard text is limited to 32 KB. Send a text file for larger content."), 2u);
}

rt::awaitable<void> gate_story(std::shared_ptr<pc::DataChannel> channel) {
    auto [tx, rx] = rt::unbounded<ClipboardNotice>();
    auto state = create_exchange_state(channel, std::move(tx));
    auto requesting = exchange_request(state, json::Value(json::Object{}));
    auto refused = co_await std::move(requesting);
    EXPECT_EQ(refused ? "" : refused.error().message(), kUpdateHost);
    EXPECT_EQ(state->request_counter.load(), 0u);
    end_exchange(*state);
    co_await rt::sleep(10ms);
}

// A request before any greeting is refused without being sent.
TEST(ExchangeRequestGate, NoGreetingGivesTheUpdateText) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    auto channels = testing::channel_pair("exchange");
    runtime.block_on(gate_story(channels.first));
    EXPECT_FALSE(channels.second->try_read());
}

}  // namespace
}  // namespace quillmarsh::viewer::exchange
