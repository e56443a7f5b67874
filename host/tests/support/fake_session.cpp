#include "support/fake_session.hpp"

#include <algorithm>

#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::testing {
namespace {

using namespace std::chrono_literals;

runtime::awaitable<void> hang() {
    for (;;) co_await runtime::sleep(1h);
}

class FakePeer final : public ports::PeerConnection {
public:
    FakePeer(std::shared_ptr<FakeSessionLog> log, FakeSessionBehaviour behaviour)
        : log_(std::move(log)), behaviour_(std::move(behaviour)) {}

    Result<void> parse_offer(const std::string& sdp) override {
        if (!sdp.starts_with("v=0")) return fail("not an SDP offer");
        return {};
    }
    runtime::awaitable<Result<void>> set_remote_offer(std::string sdp) override {
        log_->remote_offers.push_back(sdp);
        if (behaviour_.remote_offer_error) co_return fail(*behaviour_.remote_offer_error);
        co_return Result<void>{};
    }
    runtime::awaitable<Result<std::string>> create_answer() override { co_return behaviour_.answer; }
    runtime::awaitable<Result<void>> set_local_answer(std::string) override { co_return Result<void>{}; }

private:
    std::shared_ptr<FakeSessionLog> log_;
    FakeSessionBehaviour behaviour_;
};

class FakeDriver final : public ports::SessionDriver {
public:
    FakeDriver(std::string id, std::shared_ptr<FakeSessionLog> log, FakeSessionBehaviour behaviour)
        : id_(std::move(id)), log_(log), behaviour_(behaviour), peer_(log, behaviour) {}
    ~FakeDriver() override { log_->events.push_back("drop " + id_); }

    ports::PeerConnection& peer() override { return peer_; }
    bool connected() const override { return log_->connected->load(); }
    void start_peer_event_task() override { ++log_->peer_event_tasks; }
    runtime::awaitable<void> close() override {
        log_->events.push_back("close " + id_);
        if (behaviour_.close_hangs) co_await hang();
    }
    // Early candidates wait for the offer, as the session keeps them.
    runtime::awaitable<void> add_remote_candidate(records::IceCandidateInit candidate) override {
        std::string text = std::move(candidate.candidate);
        if (applied_) {
            log_->candidates.push_back(std::move(text));
        } else {
            kept_.push_back(std::move(text));
        }
        co_return;
    }
    runtime::awaitable<void> remote_offer_applied() override {
        applied_ = true;
        for (auto& text : std::exchange(kept_, {})) log_->candidates.push_back(std::move(text));
        co_return;
    }

private:
    std::string id_;
    std::shared_ptr<FakeSessionLog> log_;
    FakeSessionBehaviour behaviour_;
    FakePeer peer_;
    bool applied_ = false;
    std::vector<std::string> kept_;
};

}  // namespace

bool FakeSessionLog::has(const std::string& event) const { return index_of(event) < events.size(); }

std::size_t FakeSessionLog::index_of(const std::string& event) const {
    return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

runtime::awaitable<Result<std::unique_ptr<ports::SessionDriver>>> FakeSessionFactory::start_session(
    ports::SessionStart start) {
    auto log = this->log;
    auto behaviour = this->behaviour;
    const std::string id = start.session_id;
    log->events.push_back("start " + id);
    log->starts.push_back(std::move(start));
    if (behaviour.start_hangs) co_await hang();
    if (behaviour.start_error) co_return fail(*behaviour.start_error);
    if (behaviour.connect_at_start) log->connected->store(true);
    co_return std::unique_ptr<ports::SessionDriver>(std::make_unique<FakeDriver>(id, log, behaviour));
}

}  // namespace quillmarsh::host::testing
