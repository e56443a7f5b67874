#include <gtest/gtest.h>

#include <string>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/realtime/payload_seal.hpp"
#include "quillmarsh/realtime/sealed_records.hpp"
#include "quillmarsh/records/payload.hpp"
#include "signal/signal_cipher.hpp"

namespace quillmarsh::viewer::signal {
namespace {

namespace sig = records::signal;

const std::array<std::uint8_t, 32> kKey{7, 7, 7};

grant::SessionGrant grant_for(std::string session_id, std::string key = base64::encode(kKey)) {
    return grant::SessionGrant{.session_id = std::move(session_id), .ticket = "sealed-ticket", .key = std::move(key)};
}

// What the host would send: its message sealed under the session key with its own number.
json::Value host_envelope(std::uint64_t seq, std::string session = "s1", std::string from = "host",
                          std::string outer_session = "s1") {
    const SignalMessage message = sig::Bye{.from = std::move(from), .session_id = std::move(session)};
    auto sealed = realtime::seal_payload(kKey, records::write_signal_payload(message, seq)).value();
    return realtime::write_envelope(outer_session, sealed);
}

TEST(SignalCipher, KeyMustBeStrictBase64Of32Bytes) {
    const std::string key = base64::encode(kKey);
    std::string url_safe = key;
    std::replace(url_safe.begin(), url_safe.end(), '+', '-');
    url_safe[0] = '-';
    struct Case {
        std::string key;
        bool builds;
    } cases[] = {
        {key, true},
        {base64::encode(std::string(16, 'k')), false},
        {base64::encode(std::string(33, 'k')), false},
        {key.substr(0, key.size() - 1), false},
        {url_safe, false},
        {" " + key, false},
    };
    for (const auto& c : cases) {
        auto cipher = SignalCipher::create(grant_for("s", c.key));
        EXPECT_EQ(cipher.has_value(), c.builds) << c.key;
        if (!cipher) {
            EXPECT_EQ(cipher.error().message(), "invalid session key");
        }
    }
}

TEST(SignalCipher, SealsWithOneNumberingAcrossCiphers) {
    auto first = SignalCipher::create(grant_for("s1")).value();
    auto second = SignalCipher::create(grant_for("s2")).value();
    const SignalMessage hello = sig::Hello{.from = "viewer", .session_id = "s1"};
    const SignalMessage bye = sig::Bye{.from = "viewer", .session_id = "s2"};
    const auto a = first.seal(hello).value();
    const auto b = second.seal(bye).value();
    const auto c = first.seal(hello).value();

    auto seq_of = [](const json::Value& envelope) {
        auto text = realtime::open_payload(kKey, *envelope.find("iv")->as_string(), *envelope.find("data")->as_string(), "x");
        return records::read_signal_payload(text.value(), json::kViewer).value().seq;
    };
    EXPECT_EQ(seq_of(b), seq_of(a) + 1);
    EXPECT_EQ(seq_of(c), seq_of(a) + 2);

    std::string text;
    json::Writer writer(text);
    writer.value(a);
    EXPECT_TRUE(text.starts_with(R"({"data":")")) << text;
    EXPECT_NE(text.find(R"(","sessionId":"s1","ticket":"sealed-ticket","type":"secure"})"), std::string::npos) << text;
    EXPECT_EQ(b.find("ticket"), nullptr);
    EXPECT_NE(*a.find("iv"), *c.find("iv"));
    EXPECT_NE(*a.find("data"), *c.find("data"));
    // Its own envelope does not open at the viewer: it is not from the host.
    EXPECT_FALSE(first.open(a));
}

TEST(SignalCipher, OpensOnlyTheHostsFreshMessagesForThisSession) {
    auto cipher = SignalCipher::create(grant_for("s1")).value();
    json::Value capital = host_envelope(1);
    capital.set("type", json::Value("Secure"));
    json::Value long_data = host_envelope(1);
    long_data.set("data", json::Value(std::string(128001, 'A')));
    json::Value long_iv = host_envelope(1);
    long_iv.set("iv", json::Value(base64::encode(std::string(16, 'i'))));
    json::Value flipped = host_envelope(1);
    auto bytes = base64::decode(*flipped.find("data")->as_string()).value();
    bytes[3] ^= 0x10;
    flipped.set("data", json::Value(base64::encode(bytes)));
    const json::Value ignored[] = {
        capital, long_data, long_iv, flipped,
        host_envelope(1, "s1", "host", "s2"),
        host_envelope(1, "s2"),
        host_envelope(1, "s1", "viewer"),
        host_envelope(0),
        host_envelope(9007199254740992ull),
        json::Value("not an object"),
    };
    for (const auto& envelope : ignored) EXPECT_FALSE(cipher.open(envelope));
    // Nothing above moved the window.
    const json::Value good = host_envelope(1);
    EXPECT_TRUE(cipher.open(good));
    EXPECT_FALSE(cipher.open(good));
    EXPECT_TRUE(cipher.open(host_envelope(9007199254740991ull)));
}

TEST(SignalCipher, DataOfExactly128000BytesIsExaminedFurther) {
    auto cipher = SignalCipher::create(grant_for("s1")).value();
    json::Value envelope = host_envelope(1);
    envelope.set("data", json::Value(std::string(128000, 'A')));
    EXPECT_FALSE(cipher.open(envelope));  // fails authentication, not the size check: nothing to tell apart here
    EXPECT_TRUE(cipher.open(host_envelope(1)));
}

TEST(SignalCipher, WindowOfSixtyFourNumbers) {
    auto cipher = SignalCipher::create(grant_for("s1")).value();
    for (std::uint64_t seq = 1; seq <= 100; ++seq) ASSERT_TRUE(cipher.open(host_envelope(seq)));
    EXPECT_FALSE(cipher.open(host_envelope(37)));
    EXPECT_FALSE(cipher.open(host_envelope(36)));
    EXPECT_TRUE(cipher.open(host_envelope(101)));

    auto only_100 = SignalCipher::create(grant_for("s1")).value();
    ASSERT_TRUE(only_100.open(host_envelope(100)));
    EXPECT_TRUE(only_100.open(host_envelope(37)));
    EXPECT_FALSE(only_100.open(host_envelope(36)));

    auto out_of_order = SignalCipher::create(grant_for("s1")).value();
    for (std::uint64_t seq : {5, 3, 4}) EXPECT_TRUE(out_of_order.open(host_envelope(seq))) << seq;
    for (std::uint64_t seq : {5, 3, 4}) EXPECT_FALSE(out_of_order.open(host_envelope(seq))) << seq;
}

}  // namespace
}  // namespace quillmarsh::viewer::signal
