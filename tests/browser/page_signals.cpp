#include "page_signals.hpp"

namespace quillmarsh::tests::browser {

namespace pc = rtc::peer_connection;

std::string member_text(const json::Value& value, std::string_view name) {
    const json::Value* member = value.find(name);
    const std::string* text = member ? member->as_string() : nullptr;
    return text ? *text : std::string{};
}

json::Value description_message(const pc::SessionDescriptionInit& description) {
    json::Value message;
    message.set("type", description.type == pc::SdpType::Offer ? "offer" : "answer");
    message.set("sdp", description.sdp);
    return message;
}

json::Value candidate_message(const pc::IceCandidateInit& candidate) {
    json::Value fields;
    fields.set("candidate", candidate.candidate);
    if (candidate.sdp_mid) fields.set("sdpMid", *candidate.sdp_mid);
    if (candidate.sdp_mline_index) fields.set("sdpMLineIndex", static_cast<unsigned>(*candidate.sdp_mline_index));
    if (candidate.username_fragment) fields.set("usernameFragment", *candidate.username_fragment);
    json::Value message;
    message.set("type", "candidate");
    message.set("candidate", std::move(fields));
    return message;
}

std::optional<pc::IceCandidateInit> candidate_from(const json::Value* candidate) {
    if (!candidate || candidate->is_null()) return std::nullopt;
    pc::IceCandidateInit init{.candidate = member_text(*candidate, "candidate")};
    if (init.candidate.empty()) return std::nullopt;
    if (auto mid = member_text(*candidate, "sdpMid"); !mid.empty()) init.sdp_mid = mid;
    if (const json::Value* index = candidate->find("sdpMLineIndex"); index && index->as_unsigned()) {
        init.sdp_mline_index = static_cast<std::uint16_t>(*index->as_unsigned());
    }
    if (auto ufrag = member_text(*candidate, "usernameFragment"); !ufrag.empty()) init.username_fragment = ufrag;
    return init;
}

}  // namespace quillmarsh::tests::browser
