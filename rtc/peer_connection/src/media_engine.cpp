#include "quillmarsh/rtc/peer_connection/media_engine.hpp"

#include <algorithm>

#include "quillmarsh/common/ascii.hpp"

namespace quillmarsh::rtc::peer_connection {

bool mime_equals(std::string_view a, std::string_view b) {
    return ascii::equals_ignoring_case(a, b);
}

bool is_repair_codec(std::string_view mime_type) {
    auto slash = mime_type.find('/');
    auto name = mime_type.substr(slash == std::string_view::npos ? 0 : slash + 1);
    return mime_equals(name, "flexfec-03") || mime_equals(name, "rtx") || mime_equals(name, "red") ||
           mime_equals(name, "ulpfec");
}

Result<void> MediaEngine::register_codec(RtpCodecParameters codec, MediaKind kind) {
    for (const auto& r : codecs_) {
        if (r.kind == kind && r.codec.payload_type == codec.payload_type) {
            return fail(fmt::format("payload type {} is already taken by {}", codec.payload_type, r.codec.capability.mime_type));
        }
    }
    if (codec.payload_type > 127) return fail(fmt::format("payload type {} is above 127", codec.payload_type));
    if (!is_repair_codec(codec.capability.mime_type)) {
        for (const auto& [feedback, k] : feedback_) {
            if (k == kind) codec.capability.rtcp_feedback.push_back(feedback);
        }
    }
    codecs_.push_back({std::move(codec), kind});
    return {};
}

void MediaEngine::register_feedback(RtcpFeedback feedback, MediaKind kind) {
    for (auto& r : codecs_) {
        auto& list = r.codec.capability.rtcp_feedback;
        if (r.kind == kind && !is_repair_codec(r.codec.capability.mime_type) && std::ranges::find(list, feedback) == list.end()) {
            list.push_back(feedback);
        }
    }
    feedback_.emplace_back(std::move(feedback), kind);
}

Result<void> MediaEngine::register_header_extension(std::string uri, MediaKind kind, std::optional<sdp::Direction> direction) {
    std::uint8_t id = 0;
    std::uint8_t highest = 0;
    for (const auto& e : extensions_) {
        if (e.parameters.uri == uri) {
            if (e.kind == kind) return {};
            id = e.parameters.id;  // one id per URI across media kinds
        }
        highest = std::max(highest, e.parameters.id);
    }
    if (id == 0) {
        if (highest == 255) return fail("no header extension id is left");
        id = static_cast<std::uint8_t>(highest + 1);
    }
    extensions_.push_back({{std::move(uri), id}, kind, direction});
    return {};
}

std::vector<RtpCodecParameters> MediaEngine::codecs(MediaKind kind) const {
    std::vector<RtpCodecParameters> out;
    for (const auto& r : codecs_) {
        if (r.kind == kind) out.push_back(r.codec);
    }
    return out;
}

std::vector<MediaEngine::Extension> MediaEngine::header_extensions(MediaKind kind) const {
    std::vector<Extension> out;
    for (const auto& e : extensions_) {
        if (e.kind == kind) out.push_back(e);
    }
    return out;
}

const RtpCodecParameters* MediaEngine::find_codec(MediaKind kind, std::string_view mime_type) const {
    for (const auto& r : codecs_) {
        if (r.kind == kind && mime_equals(r.codec.capability.mime_type, mime_type)) return &r.codec;
    }
    return nullptr;
}

}  // namespace quillmarsh::rtc::peer_connection
