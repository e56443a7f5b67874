#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "quillmarsh/rtc/dtls/record.hpp"
#include "quillmarsh/rtc/dtls/transport.hpp"

namespace quillmarsh::rtc::dtls {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const Certificate> make_certificate() {
    auto certificate = Certificate::generate();
    EXPECT_TRUE(certificate);
    return *certificate;
}

// Two transports joined by an in-memory link that may drop datagrams, on a virtual clock.
struct Pair {
    std::shared_ptr<const Certificate> client_certificate = make_certificate();
    std::shared_ptr<const Certificate> server_certificate = make_certificate();
    Transport client;
    Transport server;
    Instant now{};
    std::vector<TransportEvent> client_events, server_events;
    // Returns true to drop the n-th datagram sent by the client (from_client) or the server.
    std::function<bool(bool from_client, int n)> drop = [](bool, int) { return false; };
    int sent_by_client = 0, sent_by_server = 0;

    explicit Pair(std::vector<SrtpProfile> client_profiles = {SrtpProfile::AeadAes128Gcm, SrtpProfile::Aes128CmSha1_80},
                  std::optional<Fingerprint> wrong_server_fingerprint = std::nullopt,
                  std::optional<Fingerprint> wrong_client_fingerprint = std::nullopt)
        : client(*Transport::create({Role::Client, client_certificate,
                                     wrong_server_fingerprint.value_or(server_certificate->fingerprint()),
                                     client_profiles})),
          server(*Transport::create(
              {Role::Server, server_certificate, wrong_client_fingerprint.value_or(client_certificate->fingerprint())})) {}

    void pump() {
        for (bool moved = true; moved;) {
            moved = false;
            while (auto d = client.poll_transmit()) {
                moved = true;
                if (!drop(true, sent_by_client++)) server.handle_datagram(*d, now);
            }
            while (auto d = server.poll_transmit()) {
                moved = true;
                if (!drop(false, sent_by_server++)) client.handle_datagram(*d, now);
            }
            while (auto e = client.poll_event()) client_events.push_back(std::move(*e));
            while (auto e = server.poll_event()) server_events.push_back(std::move(*e));
        }
    }

    // Runs until both are connected or the virtual clock has advanced `limit`.
    void run(std::chrono::seconds limit = 120s) {
        client.start(now);
        server.start(now);
        Instant end = now + limit;
        pump();
        while (now < end && !(client.state() == TransportState::Connected && server.state() == TransportState::Connected)) {
            auto next = std::min(client.poll_timeout().value_or(end), server.poll_timeout().value_or(end));
            now = std::max(now, next);
            client.handle_timeout(now);
            server.handle_timeout(now);
            pump();
        }
    }
};

template <class T>
const T* find(const std::vector<TransportEvent>& events) {
    for (const auto& e : events)
        if (auto* t = std::get_if<T>(&e)) return t;
    return nullptr;
}

TEST(Transport, HandshakeAgreesOnSrtpKeysAndCarriesData) {
    Pair pair;
    pair.run();
    ASSERT_EQ(pair.client.state(), TransportState::Connected);
    ASSERT_EQ(pair.server.state(), TransportState::Connected);
    auto* client_connected = find<Connected>(pair.client_events);
    auto* server_connected = find<Connected>(pair.server_events);
    ASSERT_TRUE(client_connected && client_connected->srtp && server_connected && server_connected->srtp);
    EXPECT_EQ(client_connected->srtp->profile, SrtpProfile::AeadAes128Gcm);
    EXPECT_EQ(client_connected->srtp->material.size(), 56u);
    EXPECT_EQ(client_connected->srtp->material, server_connected->srtp->material);

    std::vector<std::uint8_t> hello{1, 2, 3, 4};
    ASSERT_TRUE(pair.server.send(hello));
    ASSERT_TRUE(pair.client.send(hello));
    pair.pump();
    auto* at_client = find<ApplicationData>(pair.client_events);
    auto* at_server = find<ApplicationData>(pair.server_events);
    ASSERT_TRUE(at_client && at_server);
    EXPECT_EQ(at_client->data, hello);
    EXPECT_EQ(at_server->data, hello);

    pair.client.close();
    pair.pump();
    EXPECT_TRUE(find<Closed>(pair.server_events));
}

TEST(Transport, ClientOfferingOnlyCmProfileGetsIt) {
    Pair pair({SrtpProfile::Aes128CmSha1_80});
    pair.run();
    auto* connected = find<Connected>(pair.server_events);
    ASSERT_TRUE(connected && connected->srtp);
    EXPECT_EQ(connected->srtp->profile, SrtpProfile::Aes128CmSha1_80);
    EXPECT_EQ(connected->srtp->material.size(), 60u);
}

TEST(Transport, FingerprintMismatchFailsTheConnectionOnEitherSide) {
    Fingerprint wrong;
    wrong.digest.fill(0xAB);
    for (bool client_checks : {true, false}) {
        Pair pair({SrtpProfile::AeadAes128Gcm}, client_checks ? std::optional(wrong) : std::nullopt,
                  client_checks ? std::nullopt : std::optional(wrong));
        pair.run(10s);
        Transport& refusing = client_checks ? pair.client : pair.server;
        auto& refusing_events = client_checks ? pair.client_events : pair.server_events;
        EXPECT_EQ(refusing.state(), TransportState::Failed) << client_checks;
        auto* failed = find<Failed>(refusing_events);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->error.kind(), ErrorKind::PermissionDenied);
        EXPECT_FALSE(find<Connected>(refusing_events));
        // The refused peer learns of it from the alert, and never carries data.
        EXPECT_FALSE(find<Connected>(pair.server_events) && find<Connected>(pair.client_events));
    }
}

TEST(Transport, LostFlightsAreRetransmittedOnInjectedTime) {
    // Each case drops the first datagrams one side sends: the first flight of each side, and the
    // server's final flight, which only a repeat of the client's flight brings back.
    struct Case { bool from_client; int count; };
    for (Case c : {Case{true, 1}, Case{false, 1}, Case{false, 4}, Case{true, 6}}) {
        Pair pair;
        pair.drop = [&](bool from_client, int n) { return from_client == c.from_client && n < c.count; };
        pair.run();
        EXPECT_EQ(pair.client.state(), TransportState::Connected) << c.from_client << " " << c.count;
        EXPECT_EQ(pair.server.state(), TransportState::Connected) << c.from_client << " " << c.count;
    }
}

TEST(Transport, ServerFinalFlightLostIsResentWhenClientRepeats) {
    Pair pair;
    bool server_connected_before = false;
    // Drop everything the server sends once it has completed, exactly once per datagram.
    int dropped_after_completion = 0;
    pair.drop = [&](bool from_client, int) {
        if (from_client || pair.server.state() != TransportState::Connected) return false;
        server_connected_before = true;
        return dropped_after_completion++ < 2;
    };
    pair.run();
    EXPECT_TRUE(server_connected_before);
    EXPECT_EQ(pair.client.state(), TransportState::Connected);
}

// One record as a forger writes it, from the peer's own address: a header (DTLS 1.2) and a body that
// no key protected, its length field `declared` or the body's own.
Bytes forged_record(std::uint8_t type, std::uint16_t epoch, std::size_t body_size,
                    std::optional<std::uint16_t> declared = std::nullopt) {
    const auto length = declared.value_or(static_cast<std::uint16_t>(body_size));
    Bytes record{type, 0xfe, 0xfd, static_cast<std::uint8_t>(epoch >> 8), static_cast<std::uint8_t>(epoch),
                 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length)};
    for (std::size_t i = 0; i < body_size; ++i) record.push_back(static_cast<std::uint8_t>(0xa5 ^ i));
    return record;
}

// Each side sends the other a message and each gets it.
void expect_data_both_ways(Pair& pair, const std::string& label) {
    const std::vector<std::uint8_t> up{7, 7, 7}, down{9, 9};
    pair.client_events.clear();
    pair.server_events.clear();
    ASSERT_TRUE(pair.client.send(up)) << label;
    ASSERT_TRUE(pair.server.send(down)) << label;
    pair.pump();
    auto* at_server = find<ApplicationData>(pair.server_events);
    auto* at_client = find<ApplicationData>(pair.client_events);
    ASSERT_TRUE(at_server && at_client) << label;
    EXPECT_EQ(at_server->data, up) << label;
    EXPECT_EQ(at_client->data, down) << label;
}

// Invalid records are discarded, never answered (RFC 6347 4.1.2.7): a forged datagram from the peer's
// address ends neither side, sends no alert, and the association carries data both ways afterwards.
TEST(Transport, ForgedRecordsAreDiscardedAndTheAssociationLivesOn) {
    constexpr std::uint8_t kAppData = 23, kAlert = 21, kHandshake = 22, kUnknownType = 30;
    struct Case {
        const char* name;
        Bytes datagram;
    };
    const std::vector<Case> cases{
        {"application data at epoch 1 shorter than the overhead",
         {0x17, 0xfe, 0xfd, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x02, 0x01, 0x02}},
        {"an alert at epoch 1 with a two-byte body", forged_record(kAlert, 1, 2)},
        {"empty application data at epoch 1", forged_record(kAppData, 1, 0)},
        {"a byte short of the AES-GCM overhead", forged_record(kAppData, 1, 23)},
        {"the overhead's size but not protected", forged_record(kAppData, 1, 24)},
        {"a whole record's size but not protected", forged_record(kAppData, 1, 200)},
        {"longer than any record may be", forged_record(kAppData, 1, kMaxRecordLength + 1)},
        {"a length past the datagram's end", forged_record(kAppData, 1, 2, 0x0100)},
        {"an unknown content type at epoch 1", forged_record(kUnknownType, 1, 2)},
        {"an unknown content type at epoch 1 with a whole body", forged_record(kUnknownType, 1, 64)},
        {"a handshake record at epoch 1 with a short body", forged_record(kHandshake, 1, 3)},
        {"application data at epoch 0", forged_record(kAppData, 0, 2)},
        {"a cut-off header", {0x17, 0xfe, 0xfd, 0x00, 0x01, 0x00, 0x00, 0x00}},
    };
    for (bool to_client : {true, false}) {
        for (const Case& c : cases) {
            const std::string label = fmt::format("{} to the {}", c.name, to_client ? "client" : "server");
            Pair pair;
            pair.run();
            ASSERT_EQ(pair.client.state(), TransportState::Connected);
            ASSERT_EQ(pair.server.state(), TransportState::Connected);
            Transport& victim = to_client ? pair.client : pair.server;
            victim.handle_datagram(c.datagram, pair.now);
            EXPECT_FALSE(victim.poll_transmit()) << label << ": answered";
            pair.pump();
            EXPECT_EQ(victim.state(), TransportState::Connected) << label;
            EXPECT_FALSE(find<Failed>(to_client ? pair.client_events : pair.server_events)) << label;
            expect_data_both_ways(pair, label);
        }
    }
}

// A forged record behind a genuine one in the same datagram costs only itself.
TEST(Transport, AGenuineRecordBesideAForgedOneIsRead) {
    Pair pair;
    pair.run();
    const std::vector<std::uint8_t> message{1, 2, 3};
    for (const Bytes& forged : {forged_record(23, 1, 2), forged_record(21, 1, 2)}) {
        ASSERT_TRUE(pair.client.send(message));
        auto datagram = pair.client.poll_transmit();
        ASSERT_TRUE(datagram);
        datagram->insert(datagram->end(), forged.begin(), forged.end());
        pair.server_events.clear();
        pair.server.handle_datagram(*datagram, pair.now);
        pair.pump();
        auto* received = find<ApplicationData>(pair.server_events);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->data, message);
        EXPECT_EQ(pair.server.state(), TransportState::Connected);
    }
    expect_data_both_ways(pair, "after the mixed datagrams");
}

// A full-length record that fails its authentication, as a forger who copies or guesses a genuine one
// writes it: OpenSSL refuses it, and it is dropped without an answer; the genuine record it was made
// from is still read afterwards, its sequence number not used up by the forgery.
TEST(Transport, ARecordThatFailsItsAuthenticationIsDiscarded) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> tamper;
    };
    const std::vector<Case> cases{
        {"a byte of the ciphertext flipped", [](Bytes& r) { r[kRecordHeaderSize + 8] ^= 0x01; }},
        {"a byte of the tag flipped", [](Bytes& r) { r.back() ^= 0x80; }},
        {"the explicit nonce changed", [](Bytes& r) { r[kRecordHeaderSize] ^= 0x01; }},
        {"a sequence number of its own", [](Bytes& r) { r[10] ^= 0x40; }},
        {"the sequence number far ahead", [](Bytes& r) { std::fill(r.begin() + 5, r.begin() + 11, 0xf0); }},
        {"another content type", [](Bytes& r) { r[0] = static_cast<std::uint8_t>(ContentType::Handshake); }},
        {"as an alert", [](Bytes& r) { r[0] = static_cast<std::uint8_t>(ContentType::Alert); }},
        {"the body replaced", [](Bytes& r) { std::fill(r.begin() + kRecordHeaderSize, r.end(), 0x5a); }},
        {"a byte cut off", [](Bytes& r) { r.pop_back(); --r[12]; }},
    };
    for (bool to_client : {true, false}) {
        for (const Case& c : cases) {
            const std::string label = fmt::format("{} to the {}", c.name, to_client ? "client" : "server");
            Pair pair;
            pair.run();
            Transport& sender = to_client ? pair.server : pair.client;
            Transport& victim = to_client ? pair.client : pair.server;
            auto& victim_events = to_client ? pair.client_events : pair.server_events;
            const std::vector<std::uint8_t> message(100, 0x42);
            ASSERT_TRUE(sender.send(message)) << label;
            auto genuine = sender.poll_transmit();
            ASSERT_TRUE(genuine) << label;
            Bytes forged = *genuine;
            c.tamper(forged);
            victim.handle_datagram(forged, pair.now);
            EXPECT_FALSE(victim.poll_transmit()) << label << ": answered";
            pair.pump();
            EXPECT_EQ(victim.state(), TransportState::Connected) << label;
            EXPECT_FALSE(find<Failed>(victim_events)) << label;
            EXPECT_FALSE(find<ApplicationData>(victim_events)) << label << ": the forgery was read";
            victim.handle_datagram(*genuine, pair.now);
            pair.pump();
            auto* received = find<ApplicationData>(victim_events);
            ASSERT_TRUE(received) << label << ": the genuine record was not read after the forgery";
            EXPECT_EQ(received->data, message) << label;
            expect_data_both_ways(pair, label);
        }
    }
}

// Under a CBC suite OpenSSL fails the association on a record whose MAC is wrong, so one forged datagram
// would end it: a peer that offers nothing else is refused at its hello.
TEST(Transport, APeerOfferingOnlyCbcSuitesIsRefused) {
    auto server = Transport::create({Role::Server, make_certificate(), make_certificate()->fingerprint()});
    ASSERT_TRUE(server);
    SSL_CTX* context = SSL_CTX_new(DTLS_client_method());
    ASSERT_TRUE(context);
    SSL_CTX_set_max_proto_version(context, DTLS1_2_VERSION);
    ASSERT_EQ(SSL_CTX_set_cipher_list(context, "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA"), 1);
    SSL* client = SSL_new(context);
    BIO* sent = BIO_new(BIO_s_mem());
    SSL_set_bio(client, BIO_new(BIO_s_mem()), sent);
    SSL_set_connect_state(client);
    EXPECT_NE(SSL_do_handshake(client), 1);  // waits for the server's answer
    Bytes hello(static_cast<std::size_t>(BIO_ctrl_pending(sent)));
    ASSERT_FALSE(hello.empty());
    ASSERT_EQ(BIO_read(sent, hello.data(), static_cast<int>(hello.size())), static_cast<int>(hello.size()));
    SSL_free(client);
    SSL_CTX_free(context);

    server->handle_datagram(hello, Instant{});
    EXPECT_EQ(server->state(), TransportState::Failed);
    std::vector<TransportEvent> events;
    while (auto e = server->poll_event()) events.push_back(std::move(*e));
    EXPECT_TRUE(find<Failed>(events));
}

TEST(Transport, GivesUpAfterTheLastRetransmit) {
    Pair pair;
    pair.drop = [](bool, int) { return true; };
    pair.run(600s);
    EXPECT_EQ(pair.client.state(), TransportState::Failed);
    auto* failed = find<Failed>(pair.client_events);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.kind(), ErrorKind::TimedOut);
}

}  // namespace
}  // namespace quillmarsh::rtc::dtls
