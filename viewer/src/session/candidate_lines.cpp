#include "session/candidate_lines.hpp"

#include "quillmarsh/common/log.hpp"
#include "session/ice_plan.hpp"

namespace quillmarsh::viewer::session {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};
namespace pc = rtc::peer_connection;

}  // namespace

Result<void> apply_answer(pc::PeerConnection& peer, std::string_view sdp) {
    DescriptionCandidates split = split_sdp_candidates(sdp);
    auto answer = pc::SessionDescriptionInit::answer(std::move(split.sdp));
    if (!answer) return fail(std::move(answer.error()));
    if (auto set = peer.set_remote_description(std::move(*answer)); !set) return set;
    for (auto& candidate : split.candidates) {
        if (auto added = peer.add_ice_candidate(std::move(candidate)); !added) return added;
    }
    return {};
}

void apply_remote_candidate(pc::PeerConnection& peer, const records::IceCandidateInit& c) {
    pc::IceCandidateInit candidate{.candidate = c.candidate,
                                   .sdp_mid = c.sdp_mid,
                                   .sdp_mline_index = c.sdp_m_line_index,
                                   .username_fragment = c.username_fragment};
    if (auto added = peer.add_ice_candidate(std::move(candidate)); !added) {
        log::debug(kLog, "ignoring ICE candidate: {}", added.error().chain_text());
    }
}

records::IceCandidateInit to_record(const pc::IceCandidateInit& c) {
    return records::IceCandidateInit{.candidate = c.candidate,
                                     .sdp_mid = c.sdp_mid,
                                     .sdp_m_line_index = c.sdp_mline_index,
                                     .username_fragment = c.username_fragment};
}

}  // namespace quillmarsh::viewer::session
