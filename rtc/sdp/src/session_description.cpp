#include "quillmarsh/rtc/sdp/session_description.hpp"

#include <algorithm>

namespace quillmarsh::rtc::sdp {

std::string_view to_string(Direction direction) {
    switch (direction) {
        case Direction::SendRecv: return "sendrecv";
        case Direction::SendOnly: return "sendonly";
        case Direction::RecvOnly: return "recvonly";
        case Direction::Inactive: return "inactive";
    }
    return "sendrecv";
}

std::string_view to_string(SetupRole role) {
    switch (role) {
        case SetupRole::ActPass: return "actpass";
        case SetupRole::Active: return "active";
        case SetupRole::Passive: return "passive";
        case SetupRole::HoldConn: return "holdconn";
    }
    return "actpass";
}

Direction reversed(Direction offered) {
    switch (offered) {
        case Direction::SendOnly: return Direction::RecvOnly;
        case Direction::RecvOnly: return Direction::SendOnly;
        default: return offered;
    }
}

const Codec* MediaSection::codec(std::uint8_t payload_type) const {
    auto it = std::ranges::find(codecs, payload_type, &Codec::payload_type);
    return it == codecs.end() ? nullptr : &*it;
}

const Extmap* MediaSection::extmap(std::string_view uri) const {
    auto it = std::ranges::find(extmaps, uri, &Extmap::uri);
    return it == extmaps.end() ? nullptr : &*it;
}

std::vector<std::uint32_t> MediaSection::ssrc_list() const {
    std::vector<std::uint32_t> out;
    for (const auto& line : ssrcs) {
        if (std::ranges::find(out, line.ssrc) == out.end()) out.push_back(line.ssrc);
    }
    return out;
}

const SsrcGroup* MediaSection::ssrc_group(std::string_view semantics) const {
    auto it = std::ranges::find(ssrc_groups, semantics, &SsrcGroup::semantics);
    return it == ssrc_groups.end() ? nullptr : &*it;
}

const Group* SessionDescription::group(std::string_view semantics) const {
    auto it = std::ranges::find(groups, semantics, &Group::semantics);
    return it == groups.end() ? nullptr : &*it;
}

const MediaSection* SessionDescription::media_by_mid(std::string_view mid) const {
    auto it = std::ranges::find(media, mid, &MediaSection::mid);
    return it == media.end() ? nullptr : &*it;
}

TransportAttributes SessionDescription::transport_of(const MediaSection& section) const {
    TransportAttributes out = section.transport;
    if (out.ice_ufrag.empty()) out.ice_ufrag = transport.ice_ufrag;
    if (out.ice_pwd.empty()) out.ice_pwd = transport.ice_pwd;
    if (out.ice_options.empty()) out.ice_options = transport.ice_options;
    out.ice_lite = out.ice_lite || transport.ice_lite;
    if (!out.fingerprint) out.fingerprint = transport.fingerprint;
    if (!out.setup) out.setup = transport.setup;
    return out;
}

}  // namespace quillmarsh::rtc::sdp
