#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "quillmarsh/rtc/peer_connection/media_engine.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"
#include "quillmarsh/rtc/rtp/nack.hpp"
#include "quillmarsh/rtc/rtp/reports.hpp"
#include "quillmarsh/rtc/rtp/transport_cc.hpp"

namespace quillmarsh::rtc::peer_connection {

// Layer factories in registration order; every peer connection builds its own chain from them, and
// each layer wraps those registered before it (the last one added sees packets first).
class InterceptorRegistry {
public:
    using Factory = std::function<std::unique_ptr<rtp::Interceptor>()>;
    void add(Factory factory) { factories_.push_back(std::move(factory)); }
    rtp::InterceptorChain build() const;
    std::size_t size() const { return factories_.size(); }

private:
    std::vector<Factory> factories_;
};

// The stack's standard layers. Each registers the feedback and extensions it needs with `engine`.
void configure_nack(MediaEngine& engine, InterceptorRegistry& registry, rtp::NackGenerator::Config generator = {},
                    rtp::NackResponder::Config responder = {});
void configure_rtcp_reports(InterceptorRegistry& registry, std::chrono::milliseconds interval = std::chrono::seconds(1));
// ReceiverOnly leaves outgoing packets unnumbered, for a caller whose own layer numbers them.
enum class TwccLayers { SenderAndReceiver, ReceiverOnly };
Result<void> configure_twcc(MediaEngine& engine, InterceptorRegistry& registry,
                            std::chrono::milliseconds feedback_interval = std::chrono::milliseconds(100),
                            TwccLayers layers = TwccLayers::SenderAndReceiver);
// NACK (512/100 ms, 1024), reports, transport-wide feedback, with MID and stream-id extensions for video.
Result<void> register_default_interceptors(MediaEngine& engine, InterceptorRegistry& registry);

}  // namespace quillmarsh::rtc::peer_connection
