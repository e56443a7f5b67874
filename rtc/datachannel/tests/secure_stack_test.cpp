// Two of our stacks: DTLS over a path, SRTP keys from it, and data channels through DTLS and SCTP.
#include <gtest/gtest.h>

#include "quillmarsh/rtc/datachannel/testing/secure_stack.hpp"
#include "quillmarsh/rtc/testing/sim_link.hpp"
#include "quillmarsh/rtc/srtp/session.hpp"

namespace quillmarsh::rtc::datachannel {
namespace {

using namespace std::chrono_literals;
using testing::SecureStack;

TEST(SecureStack, PeersOpenDtlsDeriveSrtpKeysAndExchangeMessages) {
    auto viewer_certificate = *dtls::Certificate::generate();
    auto host_certificate = *dtls::Certificate::generate();
    SecureStack viewer(dtls::Role::Client, viewer_certificate, host_certificate->fingerprint());
    SecureStack host(dtls::Role::Server, host_certificate, viewer_certificate->fingerprint());
    rtc::testing::SimLink<SecureStack> path(viewer, host, {0.05, 10ms, 10ms, 2});
    viewer.start(path.now);
    host.start(path.now);

    auto input = viewer.endpoint.create_channel({"input"});
    auto motion = viewer.endpoint.create_channel({"motion-v1", "", false, 0});
    ASSERT_TRUE(input && motion);
    std::vector<ChannelMessage> at_host;
    int opened_at_host = 0;
    auto read = [&] {
        while (auto e = host.endpoint.poll_event()) {
            if (std::holds_alternative<ChannelOpen>(*e)) ++opened_at_host;
            if (auto* m = std::get_if<ChannelMessage>(&*e)) at_host.push_back(*m);
        }
        while (viewer.endpoint.poll_event()) {
        }
    };
    ASSERT_TRUE(path.run_until([&] {
        read();
        return opened_at_host == 2;
    }));

    ASSERT_TRUE(viewer.srtp && host.srtp);
    auto profile = static_cast<srtp::Profile>(viewer.srtp->profile);
    auto viewer_srtp = srtp::Session::create(profile, *srtp::split_keying_material(profile, viewer.srtp->material, true), {4096});
    auto host_srtp = srtp::Session::create(profile, *srtp::split_keying_material(profile, host.srtp->material, false));
    ASSERT_TRUE(viewer_srtp && host_srtp);
    srtp::Bytes rtp{0x80, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 1, 2, 3, 4};
    auto protected_packet = host_srtp->protect_rtp(rtp);
    ASSERT_TRUE(protected_packet);
    EXPECT_EQ(*viewer_srtp->unprotect_rtp(*protected_packet), rtp);

    for (int i = 0; i < 50; ++i) ASSERT_TRUE(viewer.endpoint.send_text(*input, fmt::format("key {}", i)));
    ASSERT_TRUE(viewer.endpoint.send_binary(*input, Bytes(100000, 7)));
    ASSERT_TRUE(path.run_until([&] {
        read();
        return at_host.size() == 51;
    }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(std::string(at_host[i].data.begin(), at_host[i].data.end()), fmt::format("key {}", i));
    EXPECT_TRUE(at_host[50].binary);
    EXPECT_EQ(at_host[50].data.size(), 100000u);
}

}  // namespace
}  // namespace quillmarsh::rtc::datachannel
