#include <gtest/gtest.h>

#include "turn_tunnel/relay_target.hpp"

namespace quillmarsh::viewer::turn_tunnel {
namespace {

TEST(RelayLabel, NamesTransportHostAndPort) {
    struct Case {
        RelayTarget target;
        std::string label;
    };
    const Case cases[] = {
        {{.host = "::1", .port = 443, .tls = true}, "TLS to [::1]:443"},
        {{.host = "turn.example.net", .port = 80, .tls = false}, "TCP to turn.example.net:80"},
        {{.host = "192.0.2.7", .port = 3478, .tls = true}, "TLS to 192.0.2.7:3478"},
    };
    for (const auto& c : cases) EXPECT_EQ(relay_label(c.target), c.label);
}

}  // namespace
}  // namespace quillmarsh::viewer::turn_tunnel
