#include <gtest/gtest.h>

#include "session/path_info.hpp"

namespace quillmarsh::viewer::session {
namespace {

namespace pc = rtc::peer_connection;

pc::CandidateStats entry(std::string id, bool remote, pc::CandidateType type, std::string address, std::string protocol = "UDP",
                         std::string url = "") {
    return pc::CandidateStats{.id = std::move(id), .remote = remote, .address = std::move(address), .port = 50000,
                              .protocol = std::move(protocol), .candidate_type = type, .url = std::move(url)};
}

TEST(PathInfo, FindsTheSelectedPairsCandidates) {
    const RelayTunnelUrls tunnels{{"turn:127.0.0.1:4000?transport=udp", "tls"}};
    const PathInfo expected{.relayed = true,
                            .local = {.kind = "relay", .address = "127.0.0.1", .port = 50000, .protocol = "tls"},
                            .remote = {.kind = "srflx", .address = "192.0.2.7", .port = 50000, .protocol = "udp"}};
    for (const bool prefixed : {false, true}) {
        pc::StatsReport report;
        report.entries.push_back(entry(prefixed ? "RTCLocalIceCandidate_L1" : "L1", false, pc::CandidateType::Relay,
                                       "127.0.0.1", "udp", "turn:127.0.0.1:4000?transport=udp"));
        report.entries.push_back(entry(prefixed ? "RTCRemoteIceCandidate_R1" : "R1", true, pc::CandidateType::ServerReflexive,
                                       "192.0.2.7"));
        report.entries.push_back(entry("R2", true, pc::CandidateType::Host, "10.0.0.1"));
        EXPECT_EQ(find_path_info("L1", "R1", report, tunnels), expected);
        EXPECT_FALSE(find_path_info("L1", "R9", report, tunnels));
    }
}

TEST(PathInfo, CandidateLabels) {
    struct Case {
        Candidate candidate;
        std::string label;
    } cases[] = {
        {{"srflx", "192.0.2.7", 50000, "udp"}, "Public address (srflx) · UDP · 192.0.2.7:50000"},
        {{"relay", "203.0.113.1", std::nullopt, "tcp"}, "Relay (relay) · TCP · 203.0.113.1"},
        {{"host", "10.0.0.2", 1, "udp"}, "Local network (host) · UDP · 10.0.0.2:1"},
        {{"prflx", "10.0.0.2", 1, "udp"}, "Peer reflexive (prflx) · UDP · 10.0.0.2:1"},
        {{"odd", "10.0.0.2", 1, "udp"}, "Unknown (odd) · UDP · 10.0.0.2:1"},
    };
    for (const auto& c : cases) EXPECT_EQ(candidate_kind_label(c.candidate), c.label);
}

TEST(PathInfo, ModifierKeys) {
    using R = std::optional<std::string_view>;
    struct Case {
        std::string_view code;
        bool swap, alt;
        R out;
    } cases[] = {
        {"AltLeft", false, true, "MetaLeft"},       {"MetaRight", true, true, "AltRight"},
        {"ControlLeft", true, true, std::nullopt},  {"ControlRight", true, false, "MetaRight"},
        {"MetaLeft", true, false, "ControlLeft"},   {"ShiftLeft", true, true, std::nullopt},
        {"ShiftLeft", false, false, std::nullopt},  {"AltLeft", true, false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(modifier_key_name(c.code, c.swap, c.alt), c.out) << c.code;
}

}  // namespace
}  // namespace quillmarsh::viewer::session
