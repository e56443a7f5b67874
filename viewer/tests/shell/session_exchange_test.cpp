#include <gtest/gtest.h>

#include "exchange/requests.hpp"
#include "shell/handle_session_port.hpp"
#include "shell/missing_exchange.hpp"
#include "shell/session_exchange.hpp"

namespace quillmarsh::viewer::shell {
namespace {

// A session whose exchange is the one given.
class ExchangeSession final : public ports::Session {
public:
    explicit ExchangeSession(std::shared_ptr<exchange::ExchangeState> state) : state_(std::move(state)) {}
    void close_exchange() override {}
    void stop() override {}
    std::shared_ptr<exchange::ExchangeState> exchange_state() const override { return state_; }

private:
    std::shared_ptr<exchange::ExchangeState> state_;
};

std::shared_ptr<exchange::ExchangeState> greeted_state(bool ready, std::uint64_t version) {
    auto state = std::make_shared<exchange::ExchangeState>(nullptr);
    state->ready = ready;
    state->protocol_version = version;
    return state;
}

TEST(SessionExchange, TransfersNeedAReadyHostOnTheSecondProtocol) {
    struct Case {
        bool ready;
        std::uint64_t version;
        bool ended;
        bool available;
    };
    for (const Case& c : {Case{false, 2, false, false}, Case{true, 1, false, false}, Case{true, 2, false, true},
                          Case{true, 2, true, false}}) {
        auto state = greeted_state(c.ready, c.version);
        if (c.ended) exchange::end_exchange(*state);
        const SessionExchange shell_exchange(state, std::make_shared<DeviceClipboard>());
        EXPECT_EQ(shell_exchange.transfer_available(), c.available) << c.ready << " v" << c.version << " ended " << c.ended;
        EXPECT_EQ(shell_exchange.snapshot().available, c.available);
    }
}

TEST(SessionExchange, TheSnapshotCarriesTheHostsOfferAndTheRunningTransfers) {
    auto state = greeted_state(true, 2);
    state->announcement = {.revision = 7, .files = {{"notes.txt", 3, false}, {"photos", 0, true}}};
    exchange::add_transfer_progress(*state, 4, "notes.txt", 3, "receive");
    exchange::add_transfer_progress(*state, 5, "old.bin", 9, "send");
    exchange::update_transfer_progress(*state, 5, 9, "done", std::nullopt);
    const SessionExchange shell_exchange(state, std::make_shared<DeviceClipboard>());

    const ExchangeSnapshot snapshot = shell_exchange.snapshot();
    EXPECT_EQ(snapshot.clipboard_revision, 7u);
    EXPECT_EQ(snapshot.batch, 7u);
    EXPECT_EQ(snapshot.offered, (std::vector<bridge::RemoteFile>{{"notes.txt", 3, false}, {"photos", 0, true}}));
    ASSERT_EQ(snapshot.transfers.size(), 2u);
    EXPECT_EQ(snapshot.transfers[0].id, 4u);
    EXPECT_EQ(snapshot.transfers[0].direction, "receive");
    EXPECT_EQ(snapshot.transfers[1].state, "done");
    EXPECT_EQ(shell_exchange.running_transfers(), (std::vector<std::uint32_t>{4}));
}

TEST(SessionExchange, EachSessionGetsItsOwnExchangeOrTheMissingOne) {
    const ExchangeFor exchange_for = session_exchange_for();
    auto with = std::make_shared<ExchangeSession>(greeted_state(true, 2));
    EXPECT_NE(std::dynamic_pointer_cast<SessionExchange>(exchange_for(with)), nullptr);
    auto without = std::make_shared<ExchangeSession>(nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MissingExchange>(exchange_for(without)), nullptr);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
