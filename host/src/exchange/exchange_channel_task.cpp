#include "exchange/exchange_channel_task.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "clipboard_image/clipboard_image.hpp"
#include "clipboard_watch/clipboard_announcer.hpp"
#include "clipboard_watch/clipboard_files.hpp"
#include "exchange/acknowledged_offset.hpp"
#include "exchange/exchange_session.hpp"
#include "exchange_v2/file_sender.hpp"
#include "exchange_v2/upload_requests.hpp"
#include "quillmarsh/cli/utf8.hpp"
#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/exchange/host_messages.hpp"
#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::exchange {

inline constexpr log::Target kLog{"quillmarsh_host::exchange"};

namespace ex = quillmarsh::exchange;
namespace rq = quillmarsh::exchange::request;
namespace fs = std::filesystem;
namespace {

inline constexpr const char* kTextTooLong = "Clipboard text exceeds 32 KB. Use a larger clipboard transfer.";

json::Value empty_result() { return json::Value(json::Object{}); }

// A running download; dropping the entry stops its sender.
struct OutgoingSend {
    exchange_v2::SendCells cells;
    runtime::JoinHandle<void> sender;
    OutgoingSend(exchange_v2::SendCells c, runtime::JoinHandle<void> s) : cells(std::move(c)), sender(std::move(s)) {}
    OutgoingSend(const OutgoingSend&) = delete;
    ~OutgoingSend() { sender.abort(); }
};

// Everything one channel holds; the session machine checks, this side does the I/O.
struct ChannelState {
    ExchangeChannelInputs inputs;
    ExchangeSession session;
    exchange_v2::TransferCounter ids;
    exchange_v2::UploadState v2;
    std::shared_ptr<ReceivedFile> file_upload;  // moved into each job and back
    std::shared_ptr<clipboard_watch::AnnouncedFiles> announced = std::make_shared<clipboard_watch::AnnouncedFiles>();
    std::optional<runtime::JoinHandle<void>> announcer;
    std::optional<exchange_v2::PendingDownload> download;
    std::map<std::uint32_t, std::unique_ptr<OutgoingSend>> sends;
};

void sweep_sends(ChannelState& state) {
    std::erase_if(state.sends, [](const auto& entry) { return entry.second->cells.acknowledged->load() == kSendEnded; });
}

void forget_transfer(ChannelState& state, std::uint32_t transfer) {
    state.sends.erase(transfer);
    if (state.download && state.download->transfer == transfer) state.download.reset();
}

// The download a pull left starts after its reply, so its first frame follows the reply.
void start_download(ChannelState& state) {
    if (!state.download) return;
    exchange_v2::PendingDownload download = std::move(*state.download);
    state.download.reset();
    const std::uint32_t transfer = download.transfer;
    exchange_v2::SendCells cells;
    runtime::JoinHandle<void> sender =
        runtime::spawn(exchange_v2::file_send_task(state.inputs.channel, std::move(download), cells, state.inputs.path_rate_limit));
    state.sends[transfer] = std::make_unique<OutgoingSend>(std::move(cells), std::move(sender));
}

// The machine drops uploads, batches and the first-protocol file on its own rules: follow it.
void follow_session(ChannelState& state) {
    if (!state.session.upload()) state.v2.upload.reset();
    if (!state.session.batch()) state.v2.batch.reset();
    if (!state.session.file_upload_held()) state.file_upload.reset();
}

// After the second protocol's handler: the machine checks frames against what it left.
void lead_session(ChannelState& state) {
    if (state.v2.upload) {
        state.session.upload() = state.v2.upload->cursor;
    } else {
        state.session.upload().reset();
    }
    state.session.batch() = state.v2.batch;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

runtime::awaitable<Result<json::Value>> read_text_result(ChannelState& state) {
    Result<std::string> text = co_await state.inputs.input->clipboard_text_call(std::nullopt, false, false);
    if (!text) co_return std::unexpected(text.error());
    if (text->size() > ex::kV1TextLimit) co_return fail(kTextTooLong);
    json::Value result;
    result.set("text", base64::encode(crypto::as_bytes(*text)));
    co_return result;
}

runtime::awaitable<Result<json::Value>> clipboard_write(ChannelState& state, const rq::ClipboardWrite& request) {
    auto bytes = base64::decode(request.text);
    if (!bytes) co_return std::unexpected(bytes.error());
    if (bytes->size() > ex::kV1TextLimit) co_return fail(kTextTooLong);
    std::string text = text_of(*bytes);
    if (!cli::is_valid_utf8(text)) co_return fail("This text is not valid UTF-8.");
    Result<std::string> written = co_await state.inputs.input->clipboard_text_call(std::move(text), request.paste, false);
    if (!written) co_return std::unexpected(written.error());
    co_return empty_result();
}

runtime::awaitable<Result<json::Value>> copy_selection(ChannelState& state) {
    // The copy's failure is the reply, not dropped.
    Result<std::string> copied = co_await state.inputs.input->clipboard_text_call(std::nullopt, false, true);
    if (!copied) co_return std::unexpected(copied.error());
    co_return empty_result();
}

runtime::awaitable<Result<json::Value>> image_end(ChannelState& state, const rq::ClipboardImageEnd& request,
                                                  ImageUpload upload) {
    const std::uint64_t size = upload.announced();
    std::vector<std::uint8_t> bytes = std::move(upload).take_bytes();
    const std::string sha256 = request.sha256;
    auto job = [bytes = std::move(bytes), size, sha256] { return clipboard_image::verify_clipboard_png(bytes, size, sha256); };
    Result<clipboard_image::ClipboardImage> image = co_await runtime::blocking(std::move(job));
    if (!image) co_return std::unexpected(image.error());
    std::optional<ports::ClipboardImageLabel> label = ports::ClipboardImageLabel{"image:" + sha256, size};
    Result<void> written = co_await state.inputs.input->clipboard_image_call(std::move(*image), std::move(label), request.paste);
    if (!written) co_return std::unexpected(written.error());
    co_return empty_result();
}

runtime::awaitable<Result<json::Value>> clipboard_content(ChannelState& state) {
    auto image = co_await state.inputs.input->read_clipboard_image();
    if (!image) co_return std::unexpected(image.error());
    if (!*image) {
        Result<json::Value> text = co_await read_text_result(state);
        if (!text) co_return text;
        json::Value result;
        result.set("mime", "text/plain");
        result.set("text", *text->find("text"));
        co_return result;
    }
    auto job = [picture = std::move(**image)]() mutable { return clipboard_image::encode_clipboard_png(std::move(picture)); };
    Result<std::vector<std::uint8_t>> png = co_await runtime::blocking(std::move(job));
    if (!png) co_return std::unexpected(png.error());
    if (png->size() > ex::kV1ImageLimit) co_return fail("Clipboard image exceeds 8 MB. Use a larger clipboard transfer.");
    json::Value result;
    result.set("mime", "image/png");
    result.set("size", static_cast<std::uint64_t>(png->size()));
    result.set("sha256", crypto::hex(crypto::sha256(*png)));
    state.session.keep_image_snapshot(std::move(*png));
    co_return result;
}

bool busy(ChannelState& state) {
    return state.file_upload || state.session.holds_first_protocol_upload() || state.session.upload() ||
           state.session.batch();
}

runtime::awaitable<Result<json::Value>> file_start(ChannelState& state, const rq::FileStart& request) {
    if (request.size > ex::kV1FileLimit) co_return fail("Files are limited to 25 MB each with this viewer.");
    if (busy(state)) co_return fail("A transfer is already active");
    Result<fs::path> folder = state.inputs.downloads();
    if (!folder) co_return fail("Downloads folder unavailable");
    auto job = [folder = *folder, name = request.name, size = request.size]() -> Result<std::shared_ptr<ReceivedFile>> {
        auto file = create_received_file(folder, name, size);
        if (!file) return std::unexpected(file.error());
        return std::make_shared<ReceivedFile>(std::move(*file));
    };
    Result<std::shared_ptr<ReceivedFile>> file = co_await runtime::blocking(std::move(job));
    if (!file) co_return std::unexpected(file.error());
    state.file_upload = std::move(*file);
    state.session.set_file_upload_held(true);
    co_return empty_result();
}

runtime::awaitable<Result<json::Value>> file_chunk(ChannelState& state, const rq::FileChunk& request) {
    auto bytes = base64::decode(request.data);
    if (!bytes) co_return std::unexpected(bytes.error());
    if (bytes->size() > ex::kV1ChunkLimit) co_return fail("Invalid file chunk");
    if (!state.file_upload) co_return fail("No active file");
    std::shared_ptr<ReceivedFile> held = std::move(state.file_upload);
    auto job = [held, offset = request.offset, bytes = std::move(*bytes)] { return write_received_chunk(*held, offset, bytes); };
    Result<void> written = co_await runtime::blocking(std::move(job));
    if (!written) co_return std::unexpected(written.error());  // the file goes with `held`
    state.file_upload = std::move(held);
    co_return empty_result();
}

runtime::awaitable<Result<json::Value>> file_end(ChannelState& state, const rq::FileEnd& request) {
    if (!state.file_upload) co_return fail("No active file");
    std::shared_ptr<ReceivedFile> held = std::move(state.file_upload);
    state.session.set_file_upload_held(false);  // ended whatever the outcome: no longer busy
    auto job = [held, sha256 = request.sha256] { return finish_received_file(std::move(*held), sha256); };
    Result<std::string> name = co_await runtime::blocking(std::move(job));
    if (!name) co_return std::unexpected(name.error());
    json::Value result;
    result.set("name", *name);
    co_return result;
}

runtime::awaitable<Result<json::Value>> cancelled(ChannelState& state) {
    state.file_upload.reset();  // the machine dropped the rest
    co_return empty_result();
}

runtime::awaitable<Result<json::Value>> first_protocol(ChannelState& state, FirstProtocolWork& work) {
    if (std::holds_alternative<rq::ClipboardRead>(work.request)) return read_text_result(state);
    if (const auto* write = std::get_if<rq::ClipboardWrite>(&work.request)) return clipboard_write(state, *write);
    if (std::holds_alternative<rq::CopySelection>(work.request)) return copy_selection(state);
    if (const auto* end = std::get_if<rq::ClipboardImageEnd>(&work.request)) {
        return image_end(state, *end, std::move(*work.image_upload));
    }
    if (std::holds_alternative<rq::ClipboardContent>(work.request)) return clipboard_content(state);
    if (const auto* start = std::get_if<rq::FileStart>(&work.request)) return file_start(state, *start);
    if (const auto* chunk = std::get_if<rq::FileChunk>(&work.request)) return file_chunk(state, *chunk);
    if (const auto* end = std::get_if<rq::FileEnd>(&work.request)) return file_end(state, *end);
    return cancelled(state);
}

runtime::awaitable<Result<json::Value>> clipboard_item(ChannelState& state, exchange_v2::ClipboardItem item) {
    if (item.kind == "text") {
        std::string text = text_of(item.bytes);
        Result<std::string> written = co_await state.inputs.input->clipboard_text_call(std::move(text), item.paste, false);
        if (!written) co_return std::unexpected(written.error());
        co_return empty_result();
    }
    const std::uint64_t size = item.bytes.size();
    auto job = [bytes = std::move(item.bytes)] { return clipboard_image::decode_clipboard_png(bytes); };
    Result<clipboard_image::ClipboardImage> image = co_await runtime::blocking(std::move(job));
    if (!image) co_return std::unexpected(image.error());
    std::optional<ports::ClipboardImageLabel> label = ports::ClipboardImageLabel{"image:" + item.sha256, size};
    Result<void> written = co_await state.inputs.input->clipboard_image_call(std::move(*image), std::move(label), item.paste);
    if (!written) co_return std::unexpected(written.error());
    co_return empty_result();
}

runtime::awaitable<Result<json::Value>> batch_end(ChannelState& state, const json::Value& message) {
    auto pasted = exchange_v2::handle_batch_end(state.v2, message);
    if (!pasted) co_return std::unexpected(pasted.error());
    if (pasted->empty()) co_return empty_result();
    auto job = [open = state.inputs.clipboard, paths = std::move(*pasted)]() -> Result<void> {
        const std::shared_ptr<platform::Clipboard> clipboard = open();
        if (!clipboard) return fail("Clipboard unavailable: no X display");
        auto written = clipboard_watch::write_clipboard_files(*clipboard, paths);
        if (!written) return std::unexpected(written.error());
        return {};
    };
    Result<void> written = co_await runtime::blocking(std::move(job));
    if (!written) co_return std::unexpected(written.error());
    co_return empty_result();
}

Result<json::Value> pull(ChannelState& state, const json::Value& message) {
    auto index = exchange_v2::check_pull(!state.sends.empty() || state.download.has_value(), message);
    if (!index) return std::unexpected(index.error());
    std::optional<clipboard_watch::CopiedFile> entry;
    {
        std::lock_guard lock(state.announced->mutex);
        if (*index < state.announced->files.size()) entry = state.announced->files[*index];
    }
    if (!entry) return fail("That copied file is no longer available.");
    if (entry->dir) return fail("Folders are skipped. Copy the files inside instead.");
    const int fd = ::open(entry->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("That copied file is no longer available.");
    auto reader = std::make_shared<exchange_v2::DownloadReader>(exchange_v2::DownloadReader::of_file(fd));
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (auto limits = exchange_v2::check_kind_limits("file", size); !limits) return std::unexpected(limits.error());
    if (size != entry->size) return fail("The copied file changed. Copy it again.");
    auto id = state.ids.allocate();
    if (!id) return std::unexpected(id.error());
    state.download = exchange_v2::PendingDownload{.reader = std::move(reader), .size = size, .transfer = *id};
    json::Value result;
    result.set("transfer", static_cast<std::uint64_t>(*id));
    result.set("kind", "file");
    result.set("name", entry->name);
    result.set("size", size);
    return result;
}

runtime::awaitable<Result<json::Value>> pull_clipboard(ChannelState& state) {
    if (!state.sends.empty() || state.download) co_return fail("Wait for the current download to finish.");
    auto image = co_await state.inputs.input->read_clipboard_image();
    if (!image) co_return std::unexpected(image.error());
    std::string kind = "text";
    std::vector<std::uint8_t> data;
    if (*image) {
        auto job = [picture = std::move(**image)]() mutable { return clipboard_image::encode_clipboard_png(std::move(picture)); };
        Result<std::vector<std::uint8_t>> png = co_await runtime::blocking(std::move(job));
        if (!png) co_return std::unexpected(png.error());
        kind = "image";
        data = std::move(*png);
    } else {
        Result<std::string> text = co_await state.inputs.input->clipboard_text_call(std::nullopt, false, false);
        if (!text) co_return std::unexpected(text.error());
        data.assign(text->begin(), text->end());
    }
    if (auto limits = exchange_v2::check_kind_limits(kind, data.size()); !limits) co_return std::unexpected(limits.error());
    auto id = state.ids.allocate();
    if (!id) co_return std::unexpected(id.error());
    const std::uint64_t size = data.size();
    state.download = exchange_v2::PendingDownload{
        .reader = std::make_shared<exchange_v2::DownloadReader>(exchange_v2::DownloadReader::of_bytes(std::move(data))),
        .size = size,
        .transfer = *id};
    json::Value result;
    result.set("transfer", static_cast<std::uint64_t>(*id));
    result.set("kind", kind);
    result.set("size", size);
    co_return result;
}

runtime::awaitable<Result<json::Value>> send_end(ChannelState& state, const json::Value& message) {
    Result<fs::path> downloads = state.inputs.downloads();
    const fs::path folder = downloads ? *downloads : fs::path();
    auto ended = exchange_v2::handle_send_end(state.v2, message, folder);
    if (!ended) co_return std::unexpected(ended.error());
    if (!ended->clipboard) co_return std::move(ended->result);
    Result<json::Value> written = co_await clipboard_item(state, std::move(*ended->clipboard));
    co_return written;
}

runtime::awaitable<Result<json::Value>> second_protocol(ChannelState& state, const json::Value& message) {
    const json::Value* op = message.find("op");
    const std::string tag = op != nullptr && op->as_string() != nullptr ? *op->as_string() : "";
    if (tag == "send-start") {
        Result<fs::path> items = state.inputs.clipboard_items();
        if (!items) co_return std::unexpected(items.error());
        const exchange_v2::UploadFolders folders{.downloads = state.inputs.downloads(), .clipboard_items = *items};
        co_return exchange_v2::handle_send_start(state.v2, message, folders);
    }
    if (tag == "send-end") {
        Result<json::Value> ended = co_await send_end(state, message);
        co_return ended;
    }
    if (tag == "batch-end") {
        Result<json::Value> ended = co_await batch_end(state, message);
        co_return ended;
    }
    if (tag == "pull") co_return pull(state, message);
    Result<json::Value> pulled = co_await pull_clipboard(state);
    co_return pulled;
}

// Sends what the machine queued; a text that cannot go out ends the channel.
void transmit(ChannelState& state) {
    while (auto text = state.session.poll_transmit()) {
        if (!state.inputs.channel->send_text(*text)) state.session.end();
    }
}

runtime::awaitable<void> handle_work(ChannelState& state, Work& work) {
    if (auto* first = std::get_if<FirstProtocolWork>(&work)) {
        Result<json::Value> outcome = co_await first_protocol(state, *first);
        state.session.complete(*first, std::move(outcome));
        follow_session(state);
    } else if (auto* second = std::get_if<SecondProtocolWork>(&work)) {
        Result<json::Value> outcome = co_await second_protocol(state, second->message);
        lead_session(state);
        if (state.v2.pending_ack) {
            state.session.send(ex::ack_text(*state.v2.pending_ack, 0));
            state.v2.pending_ack.reset();
        }
        state.session.complete(*second, std::move(outcome));
        transmit(state);
        sweep_sends(state);
        start_download(state);
    } else if (const auto* forget = std::get_if<ForgetTransfer>(&work)) {
        follow_session(state);  // the machine dropped an upload of that transfer
        forget_transfer(state, forget->transfer);
    } else if (const auto* ack = std::get_if<Acknowledgement>(&work)) {
        if (auto entry = state.sends.find(ack->transfer); entry != state.sends.end()) {
            (void)raise_acknowledged(*entry->second->cells.acknowledged, ack->offset, entry->second->cells.sent->load());
        }
    }
}

void handle_frame(ChannelState& state, const std::vector<std::uint8_t>& bytes) {
    std::optional<FrameAccepted> accepted = state.session.handle_binary(bytes, runtime::now());
    if (accepted && state.v2.upload) {
        Result<void> written = write_received_chunk(state.v2.upload->file, accepted->offset, accepted->payload);
        state.session.frame_written(std::move(written), accepted->payload.size());
    }
    follow_session(state);
    if (state.v2.upload && state.session.upload()) state.v2.upload->cursor = *state.session.upload();
}


runtime::awaitable<void> start_announcer(ChannelState& state) {
    auto open = [open = state.inputs.clipboard] { return open(); };
    std::shared_ptr<platform::Clipboard> clipboard = co_await runtime::blocking(std::move(open));
    if (!clipboard) co_return;
    clipboard_watch::AnnouncerInputs announcer{.channel = state.inputs.channel,
                                               .clipboard = clipboard,
                                               .last_write = state.inputs.last_write,
                                               .announced = state.announced,
                                               .sequence = clipboard->sequence_number()};
    state.announcer = runtime::spawn(clipboard_watch::clipboard_announcer_task(std::move(announcer)));
}

}  // namespace

runtime::awaitable<void> exchange_channel_task(ExchangeChannelInputs inputs) {
    ChannelState state{.inputs = std::move(inputs)};
    state.v2.ids = &state.ids;
    // The channel arrives open: one greeting, whose failure is ignored, then the announcer.
    state.session.handle_open();
    while (auto greeting = state.session.poll_transmit()) (void)state.inputs.channel->send_text(*greeting);
    co_await start_announcer(state);
    while (!state.session.ended()) {
        const std::optional<runtime::Instant> deadline = state.session.poll_timeout();
        auto event = co_await runtime::select(state.inputs.channel->read(), runtime::sleep_until(deadline));
        if (event.index() == 1) {
            state.session.handle_timeout(runtime::now());
            follow_session(state);
            continue;
        }
        std::optional<rtc::peer_connection::DataChannelMessage> message = std::get<0>(std::move(event));
        if (!message) break;
        sweep_sends(state);
        if (!message->is_string) {
            handle_frame(state, message->data);
        } else {
            const std::string text = text_of(message->data);
            std::vector<Work> work = state.session.handle_text(text, runtime::now());
            follow_session(state);
            for (Work& item : work) {
                transmit(state);
                co_await handle_work(state, item);
            }
        }
        transmit(state);
    }
    if (state.announcer) state.announcer->abort();
    state.sends.clear();
    // An oversized message or a failed reply ends the exchange alone: the channel stays open, unread.
    if (state.session.ended()) log::info(kLog, "the exchange ended: the viewer's message was too large or a reply failed");
}

}  // namespace quillmarsh::host::exchange

