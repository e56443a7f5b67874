// quillmarsh-host run on a private Xvfb with a home of its own: a viewer on our peer connection
// opens "exchange" and moves text, pictures and files both ways with both protocol versions; the
// bytes are compared with what xclip and the Downloads folder hold.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>

#include "clipboard_image/clipboard_image.hpp"
#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/test_viewer.hpp"
#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test_support::file_text;
using test_support::TestViewer;
namespace fs = std::filesystem;
namespace image = host::clipboard_image;

constexpr std::size_t kFramePayload = 32'768;
constexpr std::size_t kV1Chunk = 12'288;
constexpr std::uint64_t kWindow = 4'194'304;
constexpr std::uint64_t kAckStep = 1'048'576;
constexpr std::uint64_t kSixteenMiB = 16 * 1'048'576;
constexpr std::uint64_t kPulledFile = kSixteenMiB + 100'000;
constexpr std::string_view kBatch = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

std::string digest(std::span<const std::uint8_t> bytes) { return crypto::hex(crypto::sha256(bytes)); }
std::string digest(std::string_view text) {
    return digest(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

Bytes file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const std::uint64_t* unsigned_at(const json::Value& value, std::string_view name) {
    const json::Value* member = value.find(name);
    return member ? member->as_unsigned() : nullptr;
}
std::string string_at(const json::Value& value, std::string_view name) {
    const json::Value* member = value.find(name);
    return member && member->as_string() ? *member->as_string() : std::string();
}

// A 48x32 picture with a gradient and a half-transparent band.
image::ClipboardImage test_picture() {
    image::ClipboardImage picture{.width = 48, .height = 32, .bytes = {}};
    for (std::uint64_t y = 0; y < picture.height; ++y) {
        for (std::uint64_t x = 0; x < picture.width; ++x) {
            picture.bytes.insert(picture.bytes.end(), {static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 7),
                                                       0x80, static_cast<std::uint8_t>(y < 8 ? 0x80 : 0xFF)});
        }
    }
    return picture;
}

// The viewer's end of "exchange": requests with ids, uploads and downloads in frames with their
// acknowledgements. Messages that arrive while it waits for something else are kept in order.
class ExchangeViewer {
public:
    explicit ExchangeViewer(TestViewer& viewer) : viewer_(viewer), channel_(viewer.channel("exchange")) {}

    // Drops the messages kept so far: what follows arrived after the last reply.
    void forget_kept() { kept_.clear(); }
    // The next message of the channel (a JSON text or a frame); none within `patience`.
    std::optional<std::string> next(std::chrono::milliseconds patience = 20s) {
        if (!kept_.empty()) {
            std::string message = std::move(kept_.front());
            kept_.pop_front();
            return message;
        }
        return viewer_.next_message("exchange", patience);
    }
    // The first message that `wanted` takes, keeping the others for later.
    template <class Wanted>
    std::optional<std::string> next_where(Wanted wanted, std::chrono::milliseconds patience = 20s) {
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (wanted(*it)) {
                std::string message = std::move(*it);
                kept_.erase(it);
                return message;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            auto message = viewer_.next_message("exchange", 1s);
            if (!message) continue;
            if (wanted(*message)) return message;
            kept_.push_back(std::move(*message));
        }
        return std::nullopt;
    }
    std::optional<json::Value> next_json_where(const std::function<bool(const json::Value&)>& wanted,
                                               std::chrono::milliseconds patience = 20s) {
        auto message = next_where(
            [&](const std::string& text) {
                auto parsed = is_frame(text) ? Result<json::Value>(fail("frame")) : json::parse(text);
                return parsed && wanted(*parsed);
            },
            patience);
        if (!message) return std::nullopt;
        return *json::parse(*message);
    }

    // Sends `members` (a JSON object's inside, without braces) with the next id; the reply.
    json::Value call(const std::string& members) {
        const std::uint64_t id = next_id_++;
        EXPECT_TRUE(channel_->send_text(fmt::format(R"({{"id":{},{}}})", id, members)));
        auto reply = next_json_where([&](const json::Value& v) {
            const auto* got = unsigned_at(v, "id");
            return got && *got == id;
        });
        EXPECT_TRUE(reply) << "no reply to " << members;
        return reply ? *reply : json::Value();
    }
    // The "result" of a successful reply; a failure fails the test.
    json::Value result(const std::string& members) {
        json::Value reply = call(members);
        const json::Value* ok = reply.find("ok");
        EXPECT_TRUE(ok && ok->as_bool() && *ok->as_bool()) << members.substr(0, 200) << " -> " << string_at(reply, "error");
        const json::Value* result = reply.find("result");
        return result ? *result : json::Value();
    }

    // One second-version upload in frames within the window; the "send-end" result.
    json::Value upload(std::string_view kind, std::span<const std::uint8_t> bytes, std::string_view name = "", bool paste = false) {
        const std::string named = (kind == "file" ? fmt::format(R"(,"name":"{}")", name) : "") + (paste ? R"(,"paste":true)" : "");
        json::Value started = result(fmt::format(R"("op":"send-start","kind":"{}","size":{},"batch":"{}"{})", kind,
                                                 bytes.size(), kBatch, named));
        const std::uint64_t* transfer = unsigned_at(started, "transfer");
        EXPECT_TRUE(transfer);
        if (!transfer) return {};
        std::uint64_t sent = 0, acknowledged = 0;
        for (std::uint32_t index = 0; sent < bytes.size(); ++index) {
            const std::size_t payload = std::min<std::size_t>(kFramePayload, bytes.size() - sent);
            while (sent + payload > acknowledged + kWindow) {
                auto ack = next_json_where([&](const json::Value& v) {
                    const auto* t = unsigned_at(v, "transfer");
                    return string_at(v, "event") == "ack" && t && *t == *transfer;
                });
                EXPECT_TRUE(ack) << "no acknowledgement after " << sent << " bytes";
                if (!ack) return {};
                acknowledged = *unsigned_at(*ack, "offset");
            }
            Bytes frame = frame_header(static_cast<std::uint32_t>(*transfer), index, sent);
            frame.insert(frame.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sent),
                         bytes.begin() + static_cast<std::ptrdiff_t>(sent + payload));
            EXPECT_TRUE(channel_->send(frame));
            sent += payload;
        }
        json::Value ended = result(fmt::format(R"("op":"send-end","transfer":{},"sha256":"{}")", *transfer, digest(bytes)));
        result(fmt::format(R"("op":"batch-end","batch":"{}")", kBatch));
        return ended;
    }

    // The frames of a download the host announced, acknowledged as a receiver does, up to "done";
    // the bytes, once "done" named their digest.
    std::optional<Bytes> download(std::uint32_t transfer, std::uint64_t size) {
        Bytes received;
        std::uint64_t acknowledged = 0;
        while (true) {
            auto message = next_where([&](const std::string& m) {
                if (is_frame(m)) return frame_transfer(m) == transfer;
                auto parsed = json::parse(m);
                const auto* t = parsed ? unsigned_at(*parsed, "transfer") : nullptr;
                return t && *t == transfer;
            });
            if (!message) return std::nullopt;
            if (!is_frame(*message)) {
                auto parsed = json::parse(*message);
                EXPECT_EQ(string_at(*parsed, "event"), "done") << *message;
                EXPECT_EQ(string_at(*parsed, "sha256"), digest(received));
                if (size == 0) ack(transfer, 0);
                return received;
            }
            EXPECT_EQ(read_u64(*message, 8), received.size());
            received.insert(received.end(), message->begin() + 16, message->end());
            if (received.size() - acknowledged >= kAckStep || received.size() == size) {
                acknowledged = received.size();
                ack(transfer, acknowledged);
            }
        }
    }

    static bool is_frame(const std::string& message) { return !message.empty() && message.front() != '{'; }

private:
    void ack(std::uint32_t transfer, std::uint64_t offset) {
        EXPECT_TRUE(channel_->send_text(fmt::format(R"({{"event":"ack","transfer":{},"offset":{}}})", transfer, offset)));
    }
    static std::uint64_t read_u64(const std::string& m, std::size_t at) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < 8; ++i) v = v << 8 | static_cast<std::uint8_t>(m[at + i]);
        return v;
    }
    static std::uint32_t frame_transfer(const std::string& m) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4 && i < m.size(); ++i) v = v << 8 | static_cast<std::uint8_t>(m[i]);
        return m.size() < 4 ? 0 : v;
    }
    static Bytes frame_header(std::uint32_t transfer, std::uint32_t index, std::uint64_t offset) {
        Bytes header;
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(transfer >> shift));
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(index >> shift));
        for (int shift = 56; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(offset >> shift));
        return header;
    }

    TestViewer& viewer_;
    std::shared_ptr<rtc::peer_connection::DataChannel> channel_;
    std::deque<std::string> kept_;
    std::uint64_t next_id_ = 1;
};

class HostExchangeAcceptance : public test_support::LiveHostTest {
protected:
    void SetUp() override {
        LiveHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto started = test_support::Xvfb::start(640, 480);
        ASSERT_TRUE(started) << "no Xvfb";
        xvfb.emplace(std::move(*started));
        fs::create_directories(home.path());
        environment["DISPLAY"] = xvfb->display();
        environment["HOME"] = home.path().string();
        environment["XDG_DOWNLOAD_DIR"] = std::nullopt;
    }

    // Runs `command` with this test's display; its exit code.
    int shell(const std::string& command) const {
        return std::system(("DISPLAY=" + xvfb->display() + " " + command).c_str());
    }
    std::string xclip_out(const std::string& target) const {
        const fs::path out = scratch.path() / "xclip.out";
        EXPECT_EQ(shell("xclip -selection clipboard -t " + target + " -o > " + out.string() + " 2>/dev/null"), 0) << target;
        return file_text(out);
    }
    void xclip_in(const fs::path& path, const std::string& target) const {
        ASSERT_EQ(shell("xclip -selection clipboard -t " + target + " -i " + path.string() + " >/dev/null 2>&1"), 0);
        // xclip returns before the child it leaves behind owns the clipboard: a loaded machine's host was
        // asked while the clipboard still offered nothing of it.
        ASSERT_TRUE(test_support::eventually(
            [&] { return shell("xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qxF '" + target + "'") == 0; }))
            << "the clipboard never offered " << target;
    }
    fs::path downloads() const { return home.path() / "Downloads" / "Quillmarsh"; }

    // Pairs and runs the host, connects the viewer and opens its channels.
    void connect() {
        start_host(QUILLMARSH_HOST_PROGRAM);
        if (HasFatalFailure()) return;
        connect_viewer("exchange-session");
    }
    // A viewer of a new session on the running host, with its channels open.
    void connect_viewer(const std::string& session) {
        auto grant = test_support::ViewerGrant::issue(*backend, *device, session);
        ASSERT_TRUE(grant) << grant.error().chain_text();
        auto joined = TestViewer::join(std::move(*grant));
        ASSERT_TRUE(joined) << joined.error().chain_text();
        viewer = std::move(*joined);
        ASSERT_TRUE(viewer->offer());
        ASSERT_TRUE(viewer->wait_channels_open(20s)) << fmt::format("{}", fmt::join(viewer->errors(), "; "));
        exchange.emplace(*viewer);
    }
    // The viewer says bye and the host lets its session go.
    void leave() {
        ASSERT_TRUE(viewer->send(viewer->bye()));
        ASSERT_TRUE(test_support::eventually([&] { return host_log().find("viewer left") != std::string::npos; })) << host_log();
        exchange.reset();
        viewer.reset();
    }
    // The text of the first clipboard event after those kept so far whose file list `wanted` takes.
    std::optional<std::string> announcement_where(const std::function<bool(const json::Array&)>& wanted) {
        return exchange->next_where([&](const std::string& text) {
            auto v = ExchangeViewer::is_frame(text) ? Result<json::Value>(fail("frame")) : json::parse(text);
            const json::Value* files = v ? v->find("files") : nullptr;
            return files && string_at(*v, "event") == "clipboard-changed" && files->as_array() && wanted(*files->as_array());
        });
    }
    // xclip owns the clipboard with `paths` as copied files.
    void copy_files(const std::vector<fs::path>& paths) const {
        std::string uri_list;
        for (const fs::path& path : paths) {
            for (char c : "file://" + fs::absolute(path).string()) uri_list += c == ' ' ? std::string("%20") : std::string(1, c);
            uri_list += "\r\n";
        }
        std::ofstream(scratch.path() / "list.txt") << uri_list;
        xclip_in(scratch.path() / "list.txt", "text/uri-list");
    }

    void TearDown() override {
        if (viewer) (void)viewer->send(viewer->bye());
        if (host) {
            test_support::eventually([&] { return test_support::set_host_stop_event(events.path()); });
            host.reset();
        }
        viewer.reset();
    }

    quillmarsh::testing::TempDir home;
    quillmarsh::testing::TempDir scratch;
    std::optional<test_support::Xvfb> xvfb;
    std::unique_ptr<TestViewer> viewer;
    std::optional<ExchangeViewer> exchange;
};

TEST_F(HostExchangeAcceptance, TheGreetingThenTextPicturesAndFilesBothWaysWithBothVersions) {
    connect();
    if (HasFatalFailure()) return;
    auto greeting = exchange->next();
    ASSERT_TRUE(greeting);
    EXPECT_EQ(*greeting,
              R"({"batchFiles":20,"batchLimit":10737418240,"clipboardEvents":true,"clipboardImages":true,"exchange":2,)"
              R"("fileLimit":4294967296,"imageLimit":67108864,"ready":true,"textLimit":4194304})");

    // First version: clipboard text, then a file in base64 chunks.
    const std::string v1_text = "Quillmarsh \xC3\xA9t\xC3\xA9 \xE2\x80\x93 v1";
    exchange->result(fmt::format(R"("op":"clipboard-write","text":"{}")", base64::encode(v1_text)));
    EXPECT_EQ(xclip_out("UTF8_STRING"), v1_text);

    const Bytes v1_file = random_bytes(100'000, 1);
    exchange->result(fmt::format(R"("op":"file-start","name":"first version.bin","size":{})", v1_file.size()));
    for (std::size_t offset = 0; offset < v1_file.size(); offset += kV1Chunk) {
        const std::size_t length = std::min(kV1Chunk, v1_file.size() - offset);
        exchange->result(fmt::format(R"("op":"file-chunk","offset":{},"data":"{}")", offset,
                                     base64::encode(std::span(v1_file).subspan(offset, length))));
    }
    const json::Value named = exchange->result(fmt::format(R"("op":"file-end","sha256":"{}")", digest(v1_file)));
    EXPECT_EQ(string_at(named, "name"), "first version.bin");
    EXPECT_EQ(digest(file_bytes(downloads() / "first version.bin")), digest(v1_file));

    // Second version: a 16 MiB file, then text and a picture read back with xclip.
    const Bytes big = random_bytes(kSixteenMiB, 2);
    const json::Value saved = exchange->upload("file", big, "sixteen.bin");
    EXPECT_EQ(string_at(saved, "path"), "Downloads/Quillmarsh/sixteen.bin");
    EXPECT_EQ(digest(file_bytes(downloads() / "sixteen.bin")), digest(big));
    // A file sent for pasting: the batch's end puts it on the host's clipboard, where it stays.
    const Bytes pasted = random_bytes(70'000, 4);
    exchange->upload("file", pasted, "pasted.bin", true);
    EXPECT_EQ(xclip_out("text/uri-list"), "file://" + (downloads() / "pasted.bin").string() + "\r\n") << host_log();
    EXPECT_EQ(digest(file_bytes(downloads() / "pasted.bin")), digest(pasted));
    // The host announces its new clipboard as it does any copied file (the events before the paste
    // carry the digest of the first version's text).
    exchange->forget_kept();
    auto after_paste = exchange->next_json_where(
        [](const json::Value& v) { return string_at(v, "event") == "clipboard-changed" && v.find("digest") == nullptr; });
    ASSERT_TRUE(after_paste) << host_log();
    ASSERT_EQ(after_paste->find("files")->as_array()->size(), 1u) << host_log();
    EXPECT_EQ(string_at(after_paste->find("files")->as_array()->front(), "name"), "pasted.bin");
    EXPECT_EQ(*unsigned_at(after_paste->find("files")->as_array()->front(), "size"), pasted.size());

    const std::string v2_text = "second version \xF0\x9F\x98\x80 text";
    exchange->upload("text", std::span(reinterpret_cast<const std::uint8_t*>(v2_text.data()), v2_text.size()));
    EXPECT_EQ(xclip_out("UTF8_STRING"), v2_text);

    const image::ClipboardImage picture = test_picture();
    auto png = image::encode_clipboard_png(picture);
    ASSERT_TRUE(png);
    exchange->upload("image", *png);
    const std::string read_back = xclip_out("image/png");
    auto decoded = image::decode_clipboard_png(std::span(reinterpret_cast<const std::uint8_t*>(read_back.data()), read_back.size()));
    ASSERT_TRUE(decoded) << decoded.error().chain_text();
    EXPECT_EQ(decoded->width, picture.width);
    EXPECT_EQ(decoded->height, picture.height);
    EXPECT_EQ(decoded->bytes, picture.bytes);

    // A text message over the host's limit ends the host's exchange alone: the channel stays open.
    const auto channel = viewer->channel("exchange");
    ASSERT_TRUE(channel->send_text(fmt::format(R"({{"id":99,"op":"clipboard-write","text":"{}"}})", std::string(60'000, 'A'))));
    ASSERT_TRUE(test_support::eventually([&] { return host_log().find("the exchange ended") != std::string::npos; }))
        << host_log();
    EXPECT_EQ(channel->state(), rtc::peer_connection::DataChannelState::Open);
    EXPECT_EQ(viewer->connection_state(), rtc::peer_connection::PeerConnectionState::Connected);
}

TEST_F(HostExchangeAcceptance, TheHostsClipboardPictureAndCopiedFileArePulled) {
    connect();
    if (HasFatalFailure()) return;

    // A picture that xclip owns: by the first version's chunks, then by "pull-clipboard".
    const image::ClipboardImage picture = test_picture();
    auto png = image::encode_clipboard_png(picture);
    ASSERT_TRUE(png);
    write_file(scratch.path() / "picture.png", *png);
    xclip_in(scratch.path() / "picture.png", "image/png");
    const json::Value content = exchange->result(R"("op":"clipboard-content")");
    EXPECT_EQ(string_at(content, "mime"), "image/png");
    const std::uint64_t* size = unsigned_at(content, "size");
    ASSERT_TRUE(size);
    Bytes chunked;
    while (chunked.size() < *size) {
        const json::Value chunk = exchange->result(fmt::format(R"("op":"clipboard-image-read","offset":{})", chunked.size()));
        auto bytes = base64::decode(string_at(chunk, "data"));
        ASSERT_TRUE(bytes && !bytes->empty());
        chunked.insert(chunked.end(), bytes->begin(), bytes->end());
    }
    exchange->result(R"("op":"clipboard-image-release")");
    EXPECT_EQ(digest(chunked), string_at(content, "sha256"));
    auto from_chunks = image::decode_clipboard_png(chunked);
    ASSERT_TRUE(from_chunks) << from_chunks.error().chain_text();
    EXPECT_EQ(from_chunks->bytes, picture.bytes);

    const json::Value pulled = exchange->result(R"("op":"pull-clipboard")");
    EXPECT_EQ(string_at(pulled, "kind"), "image");
    const std::uint64_t* transfer = unsigned_at(pulled, "transfer");
    ASSERT_TRUE(transfer && unsigned_at(pulled, "size"));
    auto frames = exchange->download(static_cast<std::uint32_t>(*transfer), *unsigned_at(pulled, "size"));
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, chunked);

    // A file copied as a file list: announced, then pulled through the window's acknowledgement steps,
    // at the sender's own pace while the path does not queue.
    const Bytes big = random_bytes(kPulledFile, 3);
    const fs::path copied = scratch.path() / "copied file.bin";
    write_file(copied, big);
    const std::string uri_list = "file://" + fs::absolute(copied).string() + "\r\n";
    std::ofstream(scratch.path() / "list.txt") << [&] {
        std::string escaped;
        for (char c : uri_list) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
        return escaped;
    }();
    xclip_in(scratch.path() / "list.txt", "text/uri-list");
    auto announced = exchange->next_json_where([&](const json::Value& v) {
        const json::Value* files = v.find("files");
        return string_at(v, "event") == "clipboard-changed" && files && files->as_array() && files->as_array()->size() == 1;
    });
    ASSERT_TRUE(announced) << host_log();
    const json::Value& entry = announced->find("files")->as_array()->front();
    EXPECT_EQ(string_at(entry, "name"), "copied file.bin");
    EXPECT_EQ(*unsigned_at(entry, "size"), kPulledFile);
    const json::Value file = exchange->result(R"("op":"pull","index":0)");
    EXPECT_EQ(string_at(file, "name"), "copied file.bin");
    const std::uint64_t* file_transfer = unsigned_at(file, "transfer");
    ASSERT_TRUE(file_transfer);
    auto received = exchange->download(static_cast<std::uint32_t>(*file_transfer), kPulledFile);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->size(), big.size());
    EXPECT_EQ(digest(*received), digest(big));
}


// Copied lists are announced whole up to the reader's 1024 entries, however long the event; files a
// viewer pasted stay offered on the host's clipboard, to the viewer that sent them and the next one.
TEST_F(HostExchangeAcceptance, CopiedListsAreAnnouncedWholeAndPastedFilesAreOfferedToTheNextViewer) {
    connect();
    if (HasFatalFailure()) return;
    struct Case {
        std::size_t files, name_length;
        std::size_t listed;
    };
    for (const Case& c : {Case{1024, 100, 1024}, Case{1025, 4, 0}}) {
        const fs::path folder = scratch.path() / fmt::format("list-{}", c.files);
        fs::create_directories(folder);
        std::vector<fs::path> paths;
        for (std::size_t i = 0; i < c.files; ++i) {
            paths.push_back(folder / (std::string(c.name_length, 'n') + std::to_string(i)));
            std::ofstream(paths.back()) << "x";
        }
        exchange->forget_kept();
        copy_files(paths);
        // The first event after the copy; an empty list is only awaited once nothing else was copied since the start.
        auto text = announcement_where([&](const json::Array& files) { return c.listed == 0 || !files.empty(); });
        ASSERT_TRUE(text) << c.files << "\n" << host_log();
        const json::Value announced = *json::parse(*text);
        const json::Array& files = *announced.find("files")->as_array();
        ASSERT_EQ(files.size(), c.listed) << c.files;
        EXPECT_EQ(announced.find("digest"), nullptr) << c.files;
        for (std::size_t i = 0; i < c.listed; ++i) EXPECT_EQ(string_at(files[i], "name"), paths[i].filename().string());
        if (c.listed > 0) EXPECT_GT(text->size(), 65'536u);
    }

    const Bytes pasted = random_bytes(200'000, 5);
    exchange->forget_kept();
    exchange->upload("file", pasted, "pasted for later.bin", true);
    const auto offers_pasted = [](const json::Array& files) {
        return files.size() == 1 && string_at(files.front(), "name") == "pasted for later.bin";
    };
    ASSERT_TRUE(announcement_where(offers_pasted)) << host_log();
    leave();
    if (HasFatalFailure()) return;

    connect_viewer("exchange-session-next");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(announcement_where(offers_pasted)) << host_log();
    const json::Value file = exchange->result(R"("op":"pull","index":0)");
    const std::uint64_t* transfer = unsigned_at(file, "transfer");
    ASSERT_TRUE(transfer) << host_log();
    auto received = exchange->download(static_cast<std::uint32_t>(*transfer), pasted.size());
    ASSERT_TRUE(received);
    EXPECT_EQ(digest(*received), digest(pasted));
}

}  // namespace
}  // namespace quillmarsh
