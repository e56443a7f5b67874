// The used tickets in their private file: what a restarted host's gate starts from.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "signaling/used_ticket_file.hpp"
#include "signaling/viewer.hpp"

namespace quillmarsh::host::signaling {
namespace {

using testing::kNow;
using testing::Viewer;

std::string error_of(const Result<SignalMessage>& opened) { return opened ? "opened" : opened.error().chain_text(); }

// A host's gate over the file at `path`, as start_signaling builds it at `now`.
SignalGate gate_over(const std::filesystem::path& path, std::uint64_t now) {
    GateSettings settings{.device_id = std::string(testing::kDeviceId),
                          .ticket_public_key = local_backend::ticket_public_key(local_backend::test_ticket_signing_key())};
    keep_used_tickets_in(path, settings, now);
    return SignalGate(derive_device_key(testing::kAgentToken, local_backend::kTestDeviceKeyLabel), std::move(settings));
}

void write_text(const std::filesystem::path& path, std::string_view text) { std::ofstream(path) << text; }

TEST(SignalingUsedTicketFile, KeepsTheTicketsPrivatelyAndReadsThemBack) {
    quillmarsh::testing::TempDir dir;
    const auto path = dir / "used-tickets.json";
    EXPECT_TRUE(read_used_tickets(path).value().empty());  // no file yet: nothing used

    TicketDigest first{};
    first.fill(0x11);
    TicketDigest second{};
    second.fill(0xfe);
    const UsedTickets tickets{{first, kNow + 60}, {second, 18446744073709551615u}};
    ASSERT_TRUE(write_used_tickets(path, tickets));
    EXPECT_EQ(read_used_tickets(path).value(), tickets);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SignalingUsedTicketFile, AFileThatDoesNotReadFails) {
    quillmarsh::testing::TempDir dir;
    const auto path = dir / "used-tickets.json";
    for (const char* text : {"", "{", R"({"tickets":[{"sha256":"AAAA","expiresAt":1}]})", R"({"tickets":[{"expiresAt":1}]})",
                             R"({"tickets":[{"sha256":"ERERERERERERERERERERERERERERERERERERERERERE=","expiresAt":-1}]})"}) {
        write_text(path, text);
        EXPECT_FALSE(read_used_tickets(path)) << text;
    }
    EXPECT_FALSE(read_used_tickets(dir.path()));  // a folder
}

// What a restart meets: the hello the first host admitted is refused by the next, whose own
// tickets still admit.
TEST(SignalingUsedTicketFile, ATicketUsedBeforeARestartStaysUsed) {
    quillmarsh::testing::TempDir dir;
    const auto path = dir / "config" / "used-tickets.json";
    const Viewer captured = Viewer::granted("s-1");
    {
        SignalGate first = gate_over(path, kNow);
        ASSERT_EQ(error_of(first.open_signal(captured.seal("hello", 1), kNow)), "opened");
    }
    SignalGate restarted = gate_over(path, kNow + 5);
    EXPECT_EQ(error_of(restarted.open_signal(captured.seal("hello", 1), kNow + 5)), "session ticket already used");
    EXPECT_EQ(error_of(restarted.open_signal(Viewer::granted("s-2").seal("hello", 1), kNow + 5)), "opened");
    EXPECT_EQ(read_used_tickets(path).value().size(), 2u);
}

// Without a record, a restarted host cannot know which tickets were used: it refuses every ticket
// that could have been, until they have all expired, and says so.
TEST(SignalingUsedTicketFile, ALostRecordRefusesTheTicketsOfTheLastTwoMinutes) {
    quillmarsh::testing::TempDir dir;
    const auto path = dir / "used-tickets.json";
    write_text(path, "damaged");
    log::Capture capture;
    SignalGate gate = gate_over(path, kNow);
    EXPECT_TRUE(capture.contains("used tickets are unknown; refusing tickets that may have been used: "));
    EXPECT_EQ(error_of(gate.open_signal(Viewer::granted("s-1", {.expires_at = kNow + 120}).seal("hello", 1), kNow)),
              "session ticket already used");
    EXPECT_EQ(error_of(gate.open_signal(Viewer::granted("s-2", {.expires_at = kNow + 121}).seal("hello", 1), kNow + 1)), "opened");
    EXPECT_EQ(read_used_tickets(path).value().size(), 1u);  // written whole again
}

}  // namespace
}  // namespace quillmarsh::host::signaling
