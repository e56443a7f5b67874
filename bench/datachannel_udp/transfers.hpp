#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "browser.hpp"
#include "namespace_counters.hpp"
#include "test_server.hpp"

namespace quillmarsh::bench {

enum class Direction { OursToOurs, OursToChromium, ChromiumToOurs, ChromiumToChromium };
std::string_view to_string(Direction direction);

struct TransferCase {
    Direction direction = Direction::OursToOurs;
    std::size_t message_size = 64 * 1024;
    std::size_t total = 64 * 1024 * 1024;
};

struct Measured {
    double megabytes_per_second = 0;  // 10^6 bytes, as the receiver timed its first to last message
    Counters counted;                 // over the whole case, set-up included
};

// Where Chromium takes part; absent for ours to ours alone.
struct ChromiumSide {
    tests::browser::TestServer& server;
    tests::browser::Browser& browser;
};

// One transfer of `c`, or why it did not complete.
Result<Measured> run_transfer(const TransferCase& c, std::optional<ChromiumSide> chromium);

}  // namespace quillmarsh::bench
