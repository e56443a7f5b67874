#include <fmt/format.h>

#include "ports/session.hpp"

namespace quillmarsh::viewer::ports {
namespace {

std::string optional_text(const std::optional<double>& value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string candidate(const Candidate& c) {
    return fmt::format("Candidate {{ kind: {:?}, address: {:?}, port: {}, protocol: {:?} }}", c.kind, c.address,
                       c.port ? fmt::format("Some({})", *c.port) : std::string("None"), c.protocol);
}

struct Debug {
    std::string operator()(const event::Connecting&) const { return "Connecting"; }
    std::string operator()(const event::Answered&) const { return "Answered"; }
    std::string operator()(const event::Connected&) const { return "Connected"; }
    std::string operator()(const event::Reconnecting&) const { return "Reconnecting"; }
    std::string operator()(const event::Path& e) const {
        return fmt::format("Path(PathInfo {{ relayed: {}, local: {}, remote: {} }})", e.path.relayed, candidate(e.path.local),
                           candidate(e.path.remote));
    }
    std::string operator()(const event::Transfer& e) const {
        return fmt::format("Transfer(TransferSnapshot {{ available: {}, sync_supported: {}, transfers: {}, revision: {}, files: {} }})",
                           e.snapshot.available, e.snapshot.sync_supported, e.snapshot.transfers.size(), e.snapshot.revision,
                           e.snapshot.files.size());
    }
    std::string operator()(const event::CodecFallback&) const { return "CodecFallback"; }
    std::string operator()(const event::Ended& e) const { return fmt::format("Ended({:?})", e.reason); }
    std::string operator()(const event::Stats& e) const {
        const VideoStats& s = e.stats;
        return fmt::format(
            "Stats(VideoStats {{ fps: {}, kbps: {}, losses: {}, frames_dropped: {}, rtt_ms: {}, jitter_ms: {}, "
            "buffer_ms: {}, host_frame_age_ms: {}, fec_recovered: {}, loss: {}, target_kbps: {}, codec: {:?} }})",
            s.fps, s.kbps, s.losses, s.frames_dropped, optional_text(s.rtt_ms), optional_text(s.jitter_ms),
            optional_text(s.buffer_ms), optional_text(s.host_frame_age_ms), s.fec_recovered, optional_text(s.loss),
            s.target_kbps, s.codec);
    }
    std::string operator()(const event::InputTiming& e) const {
        if (!e.times) return "InputTiming(None)";
        return fmt::format("InputTiming(Some(({}, {}, {})))", e.times->round_trip_ms, e.times->queue_ms, e.times->inject_ms);
    }
};

}  // namespace

std::string debug_text(const SessionEvent& event) { return std::visit(Debug{}, event); }

}  // namespace quillmarsh::viewer::ports
