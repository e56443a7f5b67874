#include "transfers.hpp"

#include <atomic>

#include "bulk_peer.hpp"
#include "mailbox.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::bench {
namespace {

using namespace std::chrono_literals;
constexpr auto kTimeout = 180s;

std::string bind_address() { return fmt::format("{}:0", test_support::kPrivateAddress); }

double rate(std::size_t bytes, std::chrono::nanoseconds elapsed) {
    return static_cast<double>(bytes) / 1e6 / std::max(1e-9, std::chrono::duration<double>(elapsed).count());
}

std::string fresh_name(std::string_view prefix) {
    static std::atomic<int> next{0};
    return fmt::format("bulk-{}-{}", prefix, next++);
}

std::string page_url(tests::browser::TestServer& server, std::string_view id, std::string_view peer, bool sends,
                     bool offer, const TransferCase& c) {
    return server.url(fmt::format("bulk.html?id={}&me={}&peer={}&role={}&offer={:d}&size={}&total={}", id, id, peer,
                                  sends ? "send" : "receive", offer, c.message_size, c.total));
}

// The page's {bytes, ms} as a rate.
Result<double> page_rate(tests::browser::Browser& browser, std::string_view page) {
    auto report = browser.wait_for(page, "result", kTimeout);
    if (!report) return fail(fmt::format("page {} reported nothing in time", page));
    const json::Value* bytes = report->find("bytes");
    const json::Value* ms = report->find("ms");
    if (!bytes || !ms) return fail(fmt::format("page {} reported {}", page, json::to_text(*report)));
    return static_cast<double>(bytes->to_double()) / 1e6 / std::max(1e-6, ms->to_double() / 1000.0);
}

BulkPeer::Options ours(const TransferCase& c, bool offer, bool sends) {
    return {.offer = offer, .sends = sends, .message_size = c.message_size, .total = c.total, .bind_address = bind_address()};
}

Result<double> ours_to_ours(const TransferCase& c) {
    // The mailboxes stop before the peers they deliver to go.
    std::unique_ptr<BulkPeer> sender, receiver;
    Mailbox to_receiver, to_sender;
    auto a = BulkPeer::start(ours(c, true, true), [&](const json::Value& m) { to_receiver.post(m); });
    if (!a) return fail(std::move(a.error()));
    sender = std::move(*a);
    auto b = BulkPeer::start(ours(c, false, false), [&](const json::Value& m) { to_sender.post(m); });
    if (!b) return fail(std::move(b.error()));
    receiver = std::move(*b);
    to_receiver.attach([&](const json::Value& m) { receiver->handle_signal(m); });
    to_sender.attach([&](const json::Value& m) { sender->handle_signal(m); });
    if (!sender->send_all(30s)) return fail("the channel did not open");
    auto transfer = receiver->wait_received(kTimeout);
    if (!transfer) return fail("the transfer did not complete in time");
    return rate(transfer->bytes, transfer->elapsed);
}

// Our peer signals through the page's mailboxes.
struct MailboxLink {
    tests::browser::TestServer& server;
    std::string ours = fresh_name("ours"), page = fresh_name("page");
    ~MailboxLink() { server.subscribe(ours, nullptr); }
    BulkPeer::SignalOut to_page() {
        return [this](const json::Value& m) { server.post(page, json::to_text(m)); };
    }
    void from_page(BulkPeer& peer) {
        server.subscribe(ours, [&peer](std::string text) {
            if (auto message = json::parse(text)) peer.handle_signal(*message);
        });
    }
};

Result<double> ours_to_chromium(const TransferCase& c, ChromiumSide chromium) {
    std::unique_ptr<BulkPeer> sender;  // outlives the link's subscription
    MailboxLink link{chromium.server};
    auto started = BulkPeer::start(ours(c, true, true), link.to_page());
    if (!started) return fail(std::move(started.error()));
    sender = std::move(*started);
    link.from_page(*sender);
    if (auto opened = chromium.browser.open(page_url(chromium.server, link.page, link.ours, false, false, c)); !opened)
        return fail(std::move(opened.error()));
    if (!sender->send_all(30s)) return fail("the channel did not open");
    return page_rate(chromium.browser, link.page);
}

Result<double> chromium_to_ours(const TransferCase& c, ChromiumSide chromium) {
    std::unique_ptr<BulkPeer> receiver;  // outlives the link's subscription
    MailboxLink link{chromium.server};
    auto started = BulkPeer::start(ours(c, false, false), link.to_page());
    if (!started) return fail(std::move(started.error()));
    receiver = std::move(*started);
    link.from_page(*receiver);
    if (auto opened = chromium.browser.open(page_url(chromium.server, link.page, link.ours, true, true, c)); !opened)
        return fail(std::move(opened.error()));
    auto transfer = receiver->wait_received(kTimeout);
    if (!transfer) return fail("the transfer did not complete in time");
    return rate(transfer->bytes, transfer->elapsed);
}

Result<double> chromium_to_chromium(const TransferCase& c, ChromiumSide chromium) {
    auto sender = fresh_name("send"), receiver = fresh_name("receive");
    if (auto opened = chromium.browser.open(page_url(chromium.server, receiver, sender, false, false, c)); !opened)
        return fail(std::move(opened.error()));
    if (auto opened = chromium.browser.open(page_url(chromium.server, sender, receiver, true, true, c)); !opened)
        return fail(std::move(opened.error()));
    return page_rate(chromium.browser, receiver);
}

}  // namespace

std::string_view to_string(Direction direction) {
    switch (direction) {
        case Direction::OursToOurs: return "ours -> ours";
        case Direction::OursToChromium: return "ours -> chromium";
        case Direction::ChromiumToOurs: return "chromium -> ours";
        case Direction::ChromiumToChromium: return "chromium -> chromium";
    }
    return "?";
}

Result<Measured> run_transfer(const TransferCase& c, std::optional<ChromiumSide> chromium) {
    if (c.direction != Direction::OursToOurs && !chromium) return fail("Chromium is not running");
    Counters before = read_counters();
    Result<double> r = fail("unknown direction");
    switch (c.direction) {
        case Direction::OursToOurs: r = ours_to_ours(c); break;
        case Direction::OursToChromium: r = ours_to_chromium(c, *chromium); break;
        case Direction::ChromiumToOurs: r = chromium_to_ours(c, *chromium); break;
        case Direction::ChromiumToChromium: r = chromium_to_chromium(c, *chromium); break;
    }
    if (!r) return fail(std::move(r.error()));
    return Measured{*r, read_counters() - before};
}

}  // namespace quillmarsh::bench
