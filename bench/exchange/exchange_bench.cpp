// The exchange over two of our peer connections on UDP inside a private network namespace: 64 MiB
// as plain 32,768-byte messages on the "exchange" channel, then the same bytes as a file the viewer
// sends to the host's channel task (into its received file) and as a copied file the host's file
// sender streams to the viewer. Prints bytes per CPU-second of this process for each and the ratio
// to the plain send (goal: within 1.3x). Both exchange senders pace themselves at 3,125,000 bytes a
// second, so each file takes about 21 s of wall time against the plain send's few; the plain send is
// also run held to that pace, each message on its own, which is the fairer measure of the exchange's code.
// Options: --mib=64

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/exchange_channel_task.hpp"
#include "exchange/requests.hpp"
#include "exchange/send_files.hpp"
#include "exchange_v2/receive.hpp"
#include "quillmarsh/exchange/uri_list.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
namespace pc = rtc::peer_connection;
namespace fs = std::filesystem;
namespace vx = viewer::exchange;
namespace hx = host;

constexpr std::size_t kMessage = 32'768;

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Pair {
    std::shared_ptr<pc::PeerConnection> viewer, host;
    std::shared_ptr<pc::DataChannel> viewer_channel, host_channel;
};

runtime::awaitable<Result<std::shared_ptr<pc::PeerConnection>>> make_peer() {
    pc::PeerConnectionParts parts;
    parts.settings.bind_addresses = {fmt::format("{}:0", test_support::kPrivateAddress)};
    parts.settings.mdns_mode = pc::MdnsMode::Disabled;
    auto creating = pc::create_peer_connection(std::move(parts));
    co_return co_await std::move(creating);
}

// Hands each candidate to the other side; the host's side also gives up the channel the viewer opened.
runtime::awaitable<void> follow(std::shared_ptr<pc::PeerConnection> from, std::shared_ptr<pc::PeerConnection> to,
                                std::shared_ptr<std::shared_ptr<pc::DataChannel>> opened) {
    while (auto event = co_await from->events().recv()) {
        if (auto* gathered = std::get_if<pc::IceCandidateGathered>(&*event)) {
            if (auto init = gathered->candidate.to_json()) (void)to->add_ice_candidate(*init);
        } else if (auto* channel = std::get_if<pc::DataChannelOpened>(&*event)) {
            if (channel->remote && opened) *opened = channel->channel;
        }
    }
}

runtime::awaitable<Result<Pair>> connect() {
    Pair pair;
    auto viewer = co_await make_peer();
    if (!viewer) co_return fail(std::move(viewer.error()));
    auto host = co_await make_peer();
    if (!host) co_return fail(std::move(host.error()));
    pair.viewer = *viewer;
    pair.host = *host;
    auto channel = pair.viewer->create_data_channel("exchange", {.ordered = true});
    if (!channel) co_return fail(std::move(channel.error()));
    pair.viewer_channel = *channel;
    auto remote = std::make_shared<std::shared_ptr<pc::DataChannel>>();
    runtime::spawn(follow(pair.viewer, pair.host, nullptr)).detach();
    runtime::spawn(follow(pair.host, pair.viewer, remote)).detach();
    auto offer = pair.viewer->create_offer();
    if (!offer) co_return fail(std::move(offer.error()));
    if (auto set = pair.viewer->set_local_description(*offer); !set) co_return fail(std::move(set.error()));
    if (auto set = pair.host->set_remote_description(*offer); !set) co_return fail(std::move(set.error()));
    auto answer = pair.host->create_answer();
    if (!answer) co_return fail(std::move(answer.error()));
    if (auto set = pair.host->set_local_description(*answer); !set) co_return fail(std::move(set.error()));
    if (auto set = pair.viewer->set_remote_description(*answer); !set) co_return fail(std::move(set.error()));
    for (int i = 0; i < 1000 && (!*remote || pair.viewer_channel->state() != pc::DataChannelState::Open); ++i) {
        co_await runtime::sleep(20ms);
    }
    if (!*remote) co_return fail("the exchange channel did not open");
    pair.host_channel = *remote;
    co_return pair;
}

// The same bytes as plain messages, the sender holding at most 16 of them buffered.
runtime::awaitable<void> read_plain(std::shared_ptr<pc::DataChannel> channel, std::size_t total) {
    std::size_t received = 0;
    while (received < total) {
        auto message = co_await channel->read();
        if (!message) break;
        received += message->data.size();
    }
}

// CPU and wall seconds of one leg.
struct Cost {
    double cpu = 0, wall = 0;
};

struct Meter {
    double cpu = cpu_seconds(), wall = wall_seconds();
    Cost taken() const { return {.cpu = cpu_seconds() - cpu, .wall = wall_seconds() - wall}; }
};

// `paced`: each message waits out its share of 3,125,000 bytes a second, as the exchange senders do.
runtime::awaitable<Cost> plain_send(Pair& pair, std::size_t total, bool paced) {
    const Meter meter;
    runtime::JoinHandle<void> reader = runtime::spawn(read_plain(pair.host_channel, total));
    std::vector<std::uint8_t> message(kMessage, 0x42);
    pair.viewer_channel->set_buffered_amount_low_threshold(4 * kMessage);
    for (std::size_t sent = 0; sent < total;) {
        if (pair.viewer_channel->buffered_amount() >= 16 * kMessage) {
            co_await pair.viewer_channel->buffered_amount_low();
            continue;
        }
        const std::size_t part = std::min(kMessage, total - sent);
        const runtime::Instant started = runtime::now();
        if (!pair.viewer_channel->send(std::span(message).first(part))) break;
        sent += part;
        if (paced) co_await runtime::sleep_until(started + std::chrono::microseconds(part * 1'000'000 / 3'125'000));
    }
    (void)co_await reader.join();
    co_return meter.taken();
}

void write_file(const fs::path& path, std::size_t size) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

struct Figures {
    Cost plain, paced, upload, download;
    std::string failure;
};

runtime::awaitable<Figures> measure(std::size_t total, const fs::path& home) {
    Figures figures;
    auto connected = co_await connect();
    if (!connected) {
        figures.failure = connected.error().chain_text();
        co_return figures;
    }
    Pair pair = std::move(*connected);
    figures.plain = co_await plain_send(pair, total, false);
    figures.paced = co_await plain_send(pair, total, true);

    // The host's channel task with an in-memory clipboard that will hold the copied file.
    std::shared_ptr<platform::Clipboard> clipboard = platform::in_memory_clipboard();
    auto record = std::make_shared<hx::clipboard_watch::LastClipboardWrite>();
    auto [input_tx, input_rx] = runtime::bounded<hx::ports::InputRequest>(hx::ports::kInputQueueCapacity);
    auto service = std::make_shared<hx::input::InputService>(input_tx, std::make_shared<std::atomic<std::uint64_t>>(0),
                                                             runtime::broadcast<hx::ports::ClipboardNotice>(1).first);
    auto [notice_tx, notice_rx] = runtime::unbounded<vx::ClipboardNotice>();
    std::shared_ptr<vx::ExchangeState> state = vx::create_exchange_state(pair.viewer_channel, std::move(notice_tx));
    hx::exchange::ExchangeChannelInputs inputs{.channel = pair.host_channel,
                                               .input = service,
                                               .downloads = [home]() -> Result<fs::path> { return home / "host-downloads"; },
                                               .clipboard_items = [home]() -> Result<fs::path> { return home / "host-tmp"; },
                                               .clipboard = [clipboard] { return clipboard; },
                                               .last_write = record.get()};
    runtime::JoinHandle<void> host_task = runtime::spawn(hx::exchange::exchange_channel_task(std::move(inputs)));
    for (int i = 0; i < 500 && !state->available(); ++i) co_await runtime::sleep(10ms);

    const fs::path upload = home / "upload.bin";
    write_file(upload, total);
    const vx::CancelFlag cancel{false};
    const Meter upload_meter;
    auto sending = vx::send_files(state, cancel, {upload.string()}, false);
    auto sent = co_await std::move(sending);
    figures.upload = upload_meter.taken();
    if (!sent) figures.failure = "upload: " + sent.error().chain_text();

    const fs::path copied = home / "copied.bin";
    write_file(copied, total);
    const std::string uris = quillmarsh::exchange::encode_uri_list({copied.string()});
    (void)clipboard->write({{"text/uri-list", platform::ClipboardBytes(uris.begin(), uris.end())}});
    for (int i = 0; i < 500 && vx::transfer_snapshot(*state).files.empty(); ++i) co_await runtime::sleep(10ms);
    const Meter download_meter;
    auto pulling = viewer::exchange_v2::pull_clipboard_item(state, 0, records::RemoteFile{.name = "copied.bin", .size = total});
    auto pulled = co_await std::move(pulling);
    figures.download = download_meter.taken();
    if (!pulled) figures.failure = "download: " + pulled.error().chain_text();

    vx::end_exchange(*state);
    pair.viewer_channel->close();
    host_task.abort();
    co_await pair.viewer->close();
    co_await pair.host->close();
    co_return figures;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = 64;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--mib=", 6) == 0) mib = std::stoul(argv[i] + 6);
    }
    if (auto isolated = test_support::enter_private_network(); !isolated) {
        std::printf("skipped: no private network: %s\n", isolated.error().chain_text().c_str());
        return 0;
    }
    quillmarsh::testing::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    const std::size_t total = mib * 1'048'576;
    runtime::Runtime runtime({.worker_threads = 2});
    const Figures figures = runtime.block_on(measure(total, home.path()));
    if (!figures.failure.empty()) {
        std::printf("failed: %s\n", figures.failure.c_str());
        return 1;
    }
    const auto rate = [&](double cpu) { return static_cast<double>(total) / std::max(cpu, 1e-9) / 1e6; };
    const std::string heading = fmt::format("{} MiB, one way", mib);
    std::printf("%-36s %7s %7s %9s %8s %8s\n", heading.c_str(), "wall s", "CPU s", "MB/CPU-s", "to plain", "to paced");
    const auto row = [&](const char* name, const Cost& cost) {
        std::printf("%-36s %7.1f %7.2f %9.1f %8.2f %8.2f\n", name, cost.wall, cost.cpu, rate(cost.cpu),
                    cost.cpu / std::max(figures.plain.cpu, 1e-9), cost.cpu / std::max(figures.paced.cpu, 1e-9));
    };
    row("plain data channel, 32 KiB", figures.plain);
    row("plain, paced to 3,125,000 B/s", figures.paced);
    row("viewer send_files -> host file", figures.upload);
    row("host file sender -> viewer receive", figures.download);
    return 0;
}
