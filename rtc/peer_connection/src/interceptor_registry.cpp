#include "quillmarsh/rtc/peer_connection/interceptor_registry.hpp"

#include "negotiator.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::rtc::peer_connection {

rtp::InterceptorChain InterceptorRegistry::build() const {
    rtp::InterceptorChain chain;
    for (const auto& factory : factories_) chain.add(factory());
    return chain;
}

void configure_nack(MediaEngine& engine, InterceptorRegistry& registry, rtp::NackGenerator::Config generator,
                    rtp::NackResponder::Config responder) {
    engine.register_feedback({"nack", ""}, MediaKind::Video);
    engine.register_feedback({"nack", "pli"}, MediaKind::Video);
    registry.add([generator]() mutable {
        if (generator.sender_ssrc == 0) generator.sender_ssrc = random_u32();
        return std::make_unique<rtp::NackGenerator>(generator);
    });
    registry.add([responder] { return std::make_unique<rtp::NackResponder>(responder); });
}

void configure_rtcp_reports(InterceptorRegistry& registry, std::chrono::milliseconds interval) {
    registry.add([interval] {
        return std::make_unique<rtp::ReceiverReports>(rtp::ReceiverReports::Config{.interval = interval, .sender_ssrc = random_u32()});
    });
    registry.add([interval] {
        auto ntp_clock = rtp::anchored_ntp_clock(runtime::wall_now(), runtime::now());
        return std::make_unique<rtp::SenderReports>(rtp::SenderReports::Config{.interval = interval, .ntp_clock = std::move(ntp_clock)});
    });
}

Result<void> configure_twcc(MediaEngine& engine, InterceptorRegistry& registry, std::chrono::milliseconds feedback_interval,
                            TwccLayers layers) {
    for (auto kind : {MediaKind::Video, MediaKind::Audio}) {
        engine.register_feedback({"transport-cc", ""}, kind);
        if (auto ok = engine.register_header_extension(std::string(rtp::kTransportCcUri), kind); !ok) return ok;
    }
    registry.add([feedback_interval] {
        return std::make_unique<rtp::TransportCcReceiver>(
            rtp::TransportCcReceiver::Config{.interval = feedback_interval, .sender_ssrc = random_u32()});
    });
    if (layers == TwccLayers::SenderAndReceiver) registry.add([] { return std::make_unique<rtp::TransportCcSender>(); });
    return {};
}

Result<void> register_default_interceptors(MediaEngine& engine, InterceptorRegistry& registry) {
    configure_nack(engine, registry);
    configure_rtcp_reports(registry);
    for (auto uri : {rtp::kMidUri, rtp::kRtpStreamIdUri, rtp::kRepairedRtpStreamIdUri}) {
        if (auto ok = engine.register_header_extension(std::string(uri), MediaKind::Video); !ok) return ok;
    }
    return configure_twcc(engine, registry);
}

}  // namespace quillmarsh::rtc::peer_connection
