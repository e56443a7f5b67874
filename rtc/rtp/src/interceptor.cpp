#include "quillmarsh/rtc/rtp/interceptor.hpp"

#include <algorithm>

// GCC 12 at -O2 takes the moved-from variant inside a queued Message for uninitialized (a false positive).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quillmarsh::rtc::rtp {

std::optional<std::uint8_t> StreamInfo::extension_id(std::string_view uri) const {
    for (const auto& e : extensions) {
        if (e.uri == uri) return e.id;
    }
    return std::nullopt;
}

bool StreamInfo::has_feedback(std::string_view type, std::string_view parameter) const {
    return std::ranges::any_of(feedback, [&](const Feedback& f) { return f.type == type && f.parameter == parameter; });
}

std::optional<Instant> Interceptor::earliest(std::optional<Instant> own) const {
    auto inner_deadline = inner_->poll_timeout();
    if (!own) return inner_deadline;
    if (!inner_deadline) return own;
    return std::min(*own, *inner_deadline);
}

std::optional<Message> OwnQueue::pop_or(Interceptor& inner) {
    if (queue_.empty()) return inner.poll_write();
    std::optional<Message> message(std::move(queue_.front()));
    queue_.pop_front();
    return message;
}

// The innermost layer: writes wait here for the wire, reads for the application.
class InterceptorChain::Ends final : public Interceptor {
public:
    void bind_local_stream(const StreamInfo&) override {}
    void unbind_local_stream(std::uint32_t) override {}
    void bind_remote_stream(const StreamInfo&) override {}
    void unbind_remote_stream(std::uint32_t) override {}
    Result<void> handle_write(Message message, Instant) override {
        writes_.push_back(std::move(message));
        return {};
    }
    std::optional<Message> poll_write() override { return pop(writes_); }
    Result<void> handle_read(Message message, Instant) override {
        reads_.push_back(std::move(message));
        return {};
    }
    void handle_timeout(Instant) override {}
    std::optional<Instant> poll_timeout() const override { return std::nullopt; }
    std::optional<Message> poll_read() { return pop(reads_); }

private:
    static std::optional<Message> pop(std::deque<Message>& queue) {
        if (queue.empty()) return std::nullopt;
        std::optional<Message> message(std::move(queue.front()));
        queue.pop_front();
        return message;
    }
    std::deque<Message> writes_, reads_;
};

InterceptorChain::InterceptorChain() { layers_.push_back(std::make_unique<Ends>()); }
InterceptorChain::~InterceptorChain() = default;
InterceptorChain::InterceptorChain(InterceptorChain&&) noexcept = default;
InterceptorChain& InterceptorChain::operator=(InterceptorChain&&) noexcept = default;

void InterceptorChain::add(std::unique_ptr<Interceptor> layer) {
    layer->inner_ = layers_.back().get();
    layers_.push_back(std::move(layer));
}

std::optional<Message> InterceptorChain::poll_read() { return static_cast<Ends&>(*layers_.front()).poll_read(); }

}  // namespace quillmarsh::rtc::rtp
