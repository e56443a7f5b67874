#include "session/session_factory.hpp"

#include "session/session_teardown.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;

class StackPeer final : public ports::PeerConnection {
public:
    explicit StackPeer(std::shared_ptr<pc::PeerConnection> peer) : peer_(std::move(peer)) {}

    Result<void> parse_offer(const std::string& sdp) override {
        auto parsed = pc::SessionDescriptionInit::offer(sdp);
        if (!parsed) return fail(std::move(parsed.error()));
        return {};
    }
    runtime::awaitable<Result<void>> set_remote_offer(std::string sdp) override {
        auto parsed = pc::SessionDescriptionInit::offer(std::move(sdp));
        if (!parsed) co_return fail(std::move(parsed.error()));
        co_return peer_->set_remote_description(std::move(*parsed));
    }
    runtime::awaitable<Result<std::string>> create_answer() override {
        auto answer = peer_->create_answer();
        if (!answer) co_return fail(std::move(answer.error()));
        co_return std::move(answer->sdp);
    }
    runtime::awaitable<Result<void>> set_local_answer(std::string sdp) override {
        co_return peer_->set_local_description(pc::SessionDescriptionInit{pc::SdpType::Answer, std::move(sdp)});
    }

private:
    std::shared_ptr<pc::PeerConnection> peer_;
};

class Driver final : public ports::SessionDriver {
public:
    Driver(std::unique_ptr<HostSession> session, const SessionServices& services)
        : session_(std::move(session)), services_(services), peer_(session_->peer) {}
    ~Driver() override { drop_host_session(*session_); }

    ports::PeerConnection& peer() override { return peer_; }
    bool connected() const override { return session_->connection_phase->load() == ConnectionPhase::Connected; }
    void start_peer_event_task() override { start_event_loop(*session_, services_); }
    runtime::awaitable<void> close() override { co_await close_session(*session_); }
    runtime::awaitable<void> add_remote_candidate(records::IceCandidateInit candidate) override {
        co_await session::add_remote_candidate(*session_, std::move(candidate));
    }
    runtime::awaitable<void> remote_offer_applied() override { co_await apply_pending_candidates(*session_); }

private:
    std::unique_ptr<HostSession> session_;
    SessionServices services_;
    StackPeer peer_;
};

class Factory final : public ports::SessionFactory {
public:
    explicit Factory(SessionServices services) : services_(std::move(services)) {}

    runtime::awaitable<Result<std::unique_ptr<ports::SessionDriver>>> start_session(ports::SessionStart start) override {
        auto session = co_await session::start_session(services_, std::move(start.caps), std::move(start.session_id),
                                                       start.limits, std::move(start.signal_out),
                                                       std::move(start.session_ended), std::move(start.input));
        if (!session) co_return fail(std::move(session.error()));
        co_return std::unique_ptr<ports::SessionDriver>(std::make_unique<Driver>(std::move(*session), services_));
    }

private:
    SessionServices services_;
};

}  // namespace

std::shared_ptr<ports::SessionFactory> session_factory(SessionServices services) {
    return std::make_shared<Factory>(std::move(services));
}

}  // namespace quillmarsh::host::session
