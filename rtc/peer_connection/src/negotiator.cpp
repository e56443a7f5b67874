#include "negotiator.hpp"

#include <algorithm>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/rtc/ice/agent.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

constexpr std::uint16_t kSctpPort = 5000;
constexpr std::uint32_t kMaxMessageSize = 262144;
constexpr std::string_view kRtpProtocol = "UDP/TLS/RTP/SAVPF";

std::string random_text(std::size_t length) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto bytes = crypto::random_bytes(length);
    std::string out;
    for (auto b : bytes) out += kAlphabet[b % kAlphabet.size()];
    return out;
}

std::optional<MediaKind> kind_of(std::string_view text) {
    if (text == "video") return MediaKind::Video;
    if (text == "audio") return MediaKind::Audio;
    return std::nullopt;
}

bool sends(sdp::Direction d) { return d == sdp::Direction::SendRecv || d == sdp::Direction::SendOnly; }
bool receives(sdp::Direction d) { return d == sdp::Direction::SendRecv || d == sdp::Direction::RecvOnly; }

sdp::Direction direction_from(bool send, bool receive) {
    if (send && receive) return sdp::Direction::SendRecv;
    if (send) return sdp::Direction::SendOnly;
    if (receive) return sdp::Direction::RecvOnly;
    return sdp::Direction::Inactive;
}

std::string fmtp_value(std::string_view fmtp, std::string_view key) {
    std::size_t at = 0;
    while (at <= fmtp.size()) {
        auto end = fmtp.find(';', at);
        auto item = fmtp.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        auto eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == key) return std::string(item.substr(eq + 1));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return {};
}

std::string mime_of(std::string_view kind, const sdp::Codec& codec) { return fmt::format("{}/{}", kind, codec.name); }

// Whether a codec line of the peer describes the same codec as one of ours.
bool codec_matches(const RtpCodecCapability& ours, std::string_view kind, const sdp::Codec& theirs) {
    if (!mime_equals(ours.mime_type, mime_of(kind, theirs)) || ours.clock_rate != theirs.clock_rate) return false;
    if (ours.channels > 1 && theirs.channels.value_or(1) != ours.channels) return false;
    const auto mime = ascii::lowercase(ours.mime_type);
    if (mime == "video/h264") {
        auto mode = [](std::string_view fmtp) {
            auto v = fmtp_value(fmtp, "packetization-mode");
            return v.empty() ? std::string("0") : v;
        };
        // Profile and constraints must agree; the level may differ.
        auto profile = [](std::string_view fmtp) { return ascii::lowercase(fmtp_value(fmtp, "profile-level-id").substr(0, 4)); };
        return mode(ours.sdp_fmtp_line) == mode(theirs.fmtp) && profile(ours.sdp_fmtp_line) == profile(theirs.fmtp);
    }
    if (mime == "video/h265") {
        auto profile = [](std::string_view fmtp) {
            auto v = fmtp_value(fmtp, "profile-id");
            return v.empty() ? std::string("1") : v;
        };
        return profile(ours.sdp_fmtp_line) == profile(theirs.fmtp);
    }
    return true;
}

std::vector<RtcpFeedback> to_feedback(const std::vector<sdp::RtcpFeedback>& lines) {
    std::vector<RtcpFeedback> out;
    for (const auto& f : lines) out.push_back({f.type, f.parameter});
    return out;
}

std::vector<sdp::RtcpFeedback> to_lines(const std::vector<RtcpFeedback>& feedback) {
    std::vector<sdp::RtcpFeedback> out;
    for (const auto& f : feedback) out.push_back({f.type, f.parameter});
    return out;
}

sdp::Codec to_line(const RtpCodecParameters& codec) {
    const auto& c = codec.capability;
    auto slash = c.mime_type.find('/');
    sdp::Codec line{codec.payload_type, c.mime_type.substr(slash + 1), c.clock_rate, std::nullopt, c.sdp_fmtp_line,
                    to_lines(c.rtcp_feedback)};
    if (c.channels > 0) line.channels = c.channels;
    return line;
}

RtpCodecParameters from_line(std::string_view kind, const sdp::Codec& line) {
    return {{mime_of(kind, line), line.clock_rate, static_cast<std::uint16_t>(line.channels.value_or(0)), line.fmtp,
             to_feedback(line.feedback)},
            line.payload_type};
}

std::pair<std::string, std::string> split_msid(std::string_view msid) {
    auto space = msid.find(' ');
    if (space == std::string_view::npos) return {std::string(msid), {}};
    return {std::string(msid.substr(0, space)), std::string(msid.substr(space + 1))};
}

// The repair SSRC that a group pairs with `media`.
std::optional<std::uint32_t> repair_of(const sdp::MediaSection& section, std::uint32_t media) {
    for (const auto& group : section.ssrc_groups) {
        if ((group.semantics == "FEC-FR" || group.semantics == "FEC") && group.ssrcs.size() >= 2 && group.ssrcs[0] == media) {
            return group.ssrcs[1];
        }
    }
    return std::nullopt;
}

std::unexpected<Error> wrong_state(std::string_view what, SignalingState state) {
    return fail(fmt::format("cannot {} in signaling state {}", what, to_string(state)));
}

}  // namespace

std::uint32_t random_u32() {
    std::uint8_t b[4];
    crypto::random_bytes(b);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// The agent's own credentials, so the fake and the stack offer the same lengths.
LocalTransport random_ice_credentials(sdp::Fingerprint fingerprint) {
    auto credentials = ice::Credentials::random();
    return {std::move(credentials.ufrag), std::move(credentials.pwd), std::move(fingerprint)};
}

Negotiator::Negotiator(MediaEngine media, LocalTransport transport)
    : media_(std::move(media)),
      transport_(std::move(transport)),
      cname_(random_text(16)),
      session_id_((std::uint64_t{random_u32()} << 30) ^ random_u32()) {}

Result<std::shared_ptr<RtpTransceiver>> Negotiator::add_transceiver(MediaKind kind, TransceiverInit init) {
    if (state_ == SignalingState::Closed) return fail("the peer connection is closed");
    auto transceiver = std::make_shared<RtpTransceiver>(kind, init.direction);
    transceivers_.push_back(transceiver);
    return transceiver;
}

Result<std::shared_ptr<RtpSender>> Negotiator::add_track(std::shared_ptr<LocalTrack> track) {
    if (state_ == SignalingState::Closed) return fail("the peer connection is closed");
    if (!media_.find_codec(track->kind(), track->codec().mime_type)) {
        return fail(fmt::format("the media engine has no codec {}", track->codec().mime_type));
    }
    auto sender = std::make_shared<RtpSender>(track);
    for (auto& t : transceivers_) {
        if (t->kind() == track->kind() && !t->sender()) {
            t->set_sender(sender);
            t->set_direction(direction_from(true, receives(t->direction())));
            return sender;
        }
    }
    auto transceiver = std::make_shared<RtpTransceiver>(track->kind(), sdp::Direction::SendRecv);
    transceiver->set_sender(sender);
    transceivers_.push_back(transceiver);
    return sender;
}

std::string Negotiator::next_mid() {
    while (true) {
        auto mid = std::to_string(mid_counter_++);
        bool used = mid == data_mid_;
        for (const auto& t : transceivers_) used = used || t->mid() == mid;
        if (!used) return mid;
    }
}

void Negotiator::add_sender_lines(sdp::MediaSection& section, const RtpSender& sender,
                                  std::optional<std::uint32_t> repair) const {
    auto track = sender.track();
    section.msid = fmt::format("{} {}", track->stream_id(), track->id());
    const auto ssrc = track->ssrcs().front();
    if (repair) section.ssrc_groups.push_back({"FEC", {ssrc, *repair}});
    for (auto s : repair ? std::vector<std::uint32_t>{ssrc, *repair} : std::vector<std::uint32_t>{ssrc}) {
        section.ssrcs.push_back({s, "cname", cname_});
        section.ssrcs.push_back({s, "msid", section.msid});
    }
}

sdp::MediaSection Negotiator::offer_section(const RtpTransceiver& t) const {
    sdp::MediaSection m;
    m.kind = std::string(to_string(t.kind()));
    m.protocol = std::string(kRtpProtocol);
    m.rtcp = "9 IN IP4 0.0.0.0";
    m.transport = {transport_.ice_ufrag, transport_.ice_pwd, "trickle", false, transport_.fingerprint,
                   sdp::SetupRole::ActPass};
    m.mid = t.mid();
    for (const auto& codec : media_.codecs(t.kind())) {
        m.formats.push_back(std::to_string(codec.payload_type));
        m.codecs.push_back(to_line(codec));
    }
    for (const auto& e : media_.header_extensions(t.kind())) {
        m.extmaps.push_back({e.parameters.id, e.direction, e.parameters.uri, ""});
    }
    m.direction = t.direction();
    m.rtcp_mux = true;
    m.rtcp_rsize = true;
    if (auto sender = t.sender(); sender && sends(t.direction())) add_sender_lines(m, *sender, std::nullopt);
    return m;
}

sdp::MediaSection Negotiator::data_section(const std::string& mid, sdp::SetupRole role) const {
    sdp::MediaSection m;
    m.kind = "application";
    m.protocol = "UDP/DTLS/SCTP";
    m.formats = {"webrtc-datachannel"};
    m.transport = {transport_.ice_ufrag, transport_.ice_pwd, "trickle", false, transport_.fingerprint, role};
    m.mid = mid;
    m.sctp_port = kSctpPort;
    m.max_message_size = kMaxMessageSize;
    return m;
}

sdp::MediaSection Negotiator::answer_section(const sdp::MediaSection& offered, RtpTransceiver* t) const {
    sdp::SetupRole role =
        offered.transport.setup == sdp::SetupRole::Active ? sdp::SetupRole::Passive : sdp::SetupRole::Active;
    if (remote_parsed_ && !offered.transport.setup) {
        auto session = remote_parsed_->transport_of(offered);
        if (session.setup == sdp::SetupRole::Active) role = sdp::SetupRole::Passive;
    }
    sdp::MediaSection m;
    m.kind = offered.kind;
    m.protocol = offered.protocol;
    m.mid = offered.mid;
    m.transport = {transport_.ice_ufrag, transport_.ice_pwd, "trickle", false, transport_.fingerprint, role};
    auto kind = kind_of(offered.kind);
    if (t && kind) {
        bool media_codec = false;
        for (const auto& theirs : offered.codecs) {
            for (const auto& ours : media_.codecs(*kind)) {
                if (!codec_matches(ours.capability, offered.kind, theirs)) continue;
                if (is_repair_codec(ours.capability.mime_type) && !media_codec) break;
                media_codec = media_codec || !is_repair_codec(ours.capability.mime_type);
                RtpCodecParameters agreed{ours.capability, theirs.payload_type};
                std::erase_if(agreed.capability.rtcp_feedback, [&](const RtcpFeedback& f) {
                    return std::ranges::find(theirs.feedback, sdp::RtcpFeedback{f.type, f.parameter}) == theirs.feedback.end();
                });
                m.codecs.push_back(to_line(agreed));
                m.formats.push_back(std::to_string(theirs.payload_type));
                break;
            }
        }
        if (media_codec) {
            for (const auto& e : offered.extmaps) {
                for (const auto& ours : media_.header_extensions(*kind)) {
                    if (ours.parameters.uri == e.uri) {
                        m.extmaps.push_back({e.id, std::nullopt, e.uri, ""});
                        break;
                    }
                }
            }
            const auto sender = t->sender();
            const bool send = sender && sends(t->direction()) && receives(offered.direction_or_default());
            const bool receive = receives(t->direction()) && sends(offered.direction_or_default());
            m.direction = direction_from(send, receive);
            m.rtcp_mux = offered.rtcp_mux;
            m.rtcp_rsize = offered.rtcp_rsize;
            m.rtcp = "9 IN IP4 0.0.0.0";
            if (send) {
                std::optional<std::uint32_t> repair;
                const bool fec = std::ranges::any_of(m.codecs, [](const sdp::Codec& c) { return mime_equals(c.name, "flexfec-03"); });
                if (fec) {
                    if (auto it = repair_ssrcs_.find(sender->track()->ssrcs().front()); it != repair_ssrcs_.end()) repair = it->second;
                }
                add_sender_lines(m, *sender, repair);
            }
            return m;
        }
    }
    // Rejected: port 0, the offered formats, nothing else but the mid.
    m.port = 0;
    m.formats = offered.formats;
    m.transport = {};
    m.direction = sdp::Direction::Inactive;
    return m;
}

Result<SessionDescriptionInit> Negotiator::create_offer() {
    if (state_ == SignalingState::Closed) return fail("the peer connection is closed");
    if (state_ != SignalingState::Stable && state_ != SignalingState::HaveLocalOffer) {
        return wrong_state("create an offer", state_);
    }
    sdp::SessionDescription d;
    d.origin.session_id = session_id_;
    d.origin.session_version = ++version_;
    d.extmap_allow_mixed = true;
    d.msid_semantic = " WMS";
    std::vector<std::string> order;
    if (local_parsed_) {
        for (const auto& m : local_parsed_->media) order.push_back(m.mid);
    }
    for (auto& t : transceivers_) {
        if (t->mid().empty()) {
            t->set_mid(next_mid());
            order.push_back(t->mid());
        }
    }
    if (wants_data_ && data_mid_.empty()) {
        data_mid_ = next_mid();
        order.push_back(data_mid_);
    }
    for (const auto& mid : order) {
        if (mid == data_mid_) {
            d.media.push_back(data_section(mid, sdp::SetupRole::ActPass));
            continue;
        }
        auto t = std::ranges::find_if(transceivers_, [&](const auto& x) { return x->mid() == mid; });
        if (t != transceivers_.end()) d.media.push_back(offer_section(**t));
    }
    sdp::Group bundle{"BUNDLE", {}};
    for (const auto& m : d.media) bundle.mids.push_back(m.mid);
    d.groups.push_back(std::move(bundle));
    return SessionDescriptionInit{SdpType::Offer, sdp::write(d)};
}

void Negotiator::match_transceivers(const sdp::SessionDescription& remote) {
    for (const auto& section : remote.media) {
        if (section.kind == "application") {
            data_mid_ = section.mid;
            wants_data_ = true;
            continue;
        }
        auto kind = kind_of(section.kind);
        if (!kind) continue;
        auto by_mid = std::ranges::find_if(transceivers_, [&](const auto& t) { return t->mid() == section.mid; });
        if (by_mid != transceivers_.end()) continue;
        auto free = std::ranges::find_if(transceivers_, [&](const auto& t) { return t->mid().empty() && t->kind() == *kind; });
        if (free != transceivers_.end()) {
            (*free)->set_mid(section.mid);
            continue;
        }
        auto created = std::make_shared<RtpTransceiver>(*kind, sdp::Direction::RecvOnly);
        created->set_mid(section.mid);
        transceivers_.push_back(created);
    }
}

Result<SessionDescriptionInit> Negotiator::create_answer() {
    if (state_ != SignalingState::HaveRemoteOffer) return wrong_state("create an answer", state_);
    const auto& offer = *remote_parsed_;
    sdp::SessionDescription d;
    d.origin.session_id = session_id_;
    d.origin.session_version = ++version_;
    d.extmap_allow_mixed = offer.extmap_allow_mixed;
    d.msid_semantic = " WMS";
    for (const auto& section : offer.media) {
        if (section.kind == "application" && section.port != 0) {
            auto role = remote_parsed_->transport_of(section).setup == sdp::SetupRole::Active ? sdp::SetupRole::Passive
                                                                                              : sdp::SetupRole::Active;
            d.media.push_back(data_section(section.mid, role));
            continue;
        }
        auto t = std::ranges::find_if(transceivers_, [&](const auto& x) { return x->mid() == section.mid; });
        RtpTransceiver* transceiver = (t == transceivers_.end() || section.port == 0) ? nullptr : t->get();
        if (transceiver && transceiver->sender()) {
            const auto media = transceiver->sender()->track()->ssrcs().front();
            if (!repair_ssrcs_.contains(media)) repair_ssrcs_[media] = random_u32();
        }
        d.media.push_back(answer_section(section, transceiver));
    }
    if (auto bundle = offer.group("BUNDLE")) {
        sdp::Group group{"BUNDLE", {}};
        for (const auto& m : d.media) {
            if (m.port != 0 && std::ranges::find(bundle->mids, m.mid) != bundle->mids.end()) group.mids.push_back(m.mid);
        }
        d.groups.push_back(std::move(group));
    }
    return SessionDescriptionInit{SdpType::Answer, sdp::write(d)};
}

Result<std::optional<Negotiated>> Negotiator::set_local_description(const SessionDescriptionInit& description) {
    if (state_ == SignalingState::Closed) return fail("the peer connection is closed");
    auto parsed = sdp::parse(description.sdp);
    if (!parsed) return fail(std::move(parsed.error()).context("could not set the local description"));
    if (description.type == SdpType::Offer) {
        if (state_ != SignalingState::Stable && state_ != SignalingState::HaveLocalOffer) {
            return wrong_state("set a local offer", state_);
        }
        local_parsed_ = std::move(*parsed);
        local_ = description;
        state_ = SignalingState::HaveLocalOffer;
        return std::optional<Negotiated>{};
    }
    if (description.type != SdpType::Answer) return fail("only offers and answers are supported");
    if (state_ != SignalingState::HaveRemoteOffer) return wrong_state("set a local answer", state_);
    local_parsed_ = std::move(*parsed);
    local_ = description;
    state_ = SignalingState::Stable;
    return std::optional<Negotiated>{agree(*local_parsed_, *remote_parsed_, false)};
}

Result<std::optional<Negotiated>> Negotiator::set_remote_description(const SessionDescriptionInit& description) {
    if (state_ == SignalingState::Closed) return fail("the peer connection is closed");
    auto parsed = sdp::parse(description.sdp);
    if (!parsed) return fail(std::move(parsed.error()).context("could not set the remote description"));
    for (const auto& m : parsed->media) {
        if (m.port != 0 && parsed->transport_of(m).ice_ufrag.empty()) {
            return fail(fmt::format("could not set the remote description: media section \"{}\" has no ICE credentials", m.mid));
        }
    }
    if (description.type == SdpType::Offer) {
        if (state_ != SignalingState::Stable && state_ != SignalingState::HaveRemoteOffer) {
            return wrong_state("set a remote offer", state_);
        }
        match_transceivers(*parsed);
        remote_parsed_ = std::move(*parsed);
        remote_ = description;
        state_ = SignalingState::HaveRemoteOffer;
        return std::optional<Negotiated>{};
    }
    if (description.type != SdpType::Answer) return fail("only offers and answers are supported");
    if (state_ != SignalingState::HaveLocalOffer) return wrong_state("set a remote answer", state_);
    remote_parsed_ = std::move(*parsed);
    remote_ = description;
    state_ = SignalingState::Stable;
    return std::optional<Negotiated>{agree(*local_parsed_, *remote_parsed_, true)};
}

Negotiated Negotiator::agree(const sdp::SessionDescription& local, const sdp::SessionDescription& remote,
                             bool local_is_offer) {
    Negotiated n;
    const auto& answer = local_is_offer ? remote : local;
    for (const auto& m : remote.media) n.mids.push_back(m.mid);
    if (!remote.media.empty()) {
        auto transport = remote.transport_of(remote.media.front());
        n.remote_ice_ufrag = transport.ice_ufrag;
        n.remote_ice_pwd = transport.ice_pwd;
        n.remote_fingerprint = transport.fingerprint;
    }
    if (!answer.media.empty()) {
        auto setup = answer.transport_of(answer.media.front()).setup.value_or(sdp::SetupRole::Active);
        const bool answerer_is_client = setup != sdp::SetupRole::Passive;
        n.dtls_role = (answerer_is_client != local_is_offer) ? DtlsRole::Client : DtlsRole::Server;
    }
    n.ice_restarted = !last_remote_ufrag_.empty() && last_remote_ufrag_ != n.remote_ice_ufrag;
    last_remote_ufrag_ = n.remote_ice_ufrag;

    for (const auto& answered : answer.media) {
        if (answered.kind == "application") {
            if (answered.port == 0) continue;
            if (auto offered = remote.media_by_mid(answered.mid)) {
                n.remote_sctp_port = offered->sctp_port.value_or(kSctpPort);
                n.remote_max_message_size = offered->max_message_size.value_or(65536);
            }
            continue;
        }
        auto kind = kind_of(answered.kind);
        auto t = std::ranges::find_if(transceivers_, [&](const auto& x) { return x->mid() == answered.mid; });
        if (!kind || t == transceivers_.end() || answered.port == 0) continue;
        const auto* local_section = local.media_by_mid(answered.mid);
        const auto* remote_section = remote.media_by_mid(answered.mid);
        if (!local_section || !remote_section) continue;
        const auto local_direction = local_section->direction_or_default();
        // The answer's direction is the offerer's, seen from the other side.
        const auto direction = local_is_offer ? sdp::reversed(remote_section->direction_or_default()) : local_direction;

        std::vector<RtpCodecParameters> codecs;
        for (const auto& c : answered.codecs) codecs.push_back(from_line(answered.kind, c));
        std::vector<rtp::NegotiatedExtension> extensions;
        std::vector<HeaderExtensionParameters> extension_parameters;
        for (const auto& e : answered.extmaps) {
            extensions.push_back({static_cast<std::uint8_t>(e.id), e.uri});
            extension_parameters.push_back({e.uri, static_cast<std::uint8_t>(e.id)});
        }
        const RtpCodecParameters* fec = nullptr;
        for (const auto& c : codecs) {
            if (mime_equals(c.capability.mime_type, "video/flexfec-03")) fec = &c;
        }
        auto stream_info = [&](std::uint32_t ssrc, const RtpCodecParameters& codec, std::optional<std::uint32_t> repair) {
            rtp::StreamInfo info;
            info.ssrc = ssrc;
            info.payload_type = codec.payload_type;
            info.mime_type = codec.capability.mime_type;
            info.clock_rate = codec.capability.clock_rate;
            info.extensions = extensions;
            for (const auto& f : codec.capability.rtcp_feedback) info.feedback.push_back({f.type, f.parameter});
            if (repair && fec) {
                info.repair_ssrc = repair;
                info.repair_payload_type = fec->payload_type;
            }
            return info;
        };

        if (auto sender = (*t)->sender(); sender && sends(direction)) {
            auto track = sender->track();
            const auto ssrc = track->ssrcs().front();
            const RtpCodecParameters* codec = nullptr;
            for (const auto& c : codecs) {
                if (!codec && mime_equals(c.capability.mime_type, track->codec().mime_type)) codec = &c;
            }
            auto repair = repair_of(*local_section, ssrc);
            if (!fec) repair.reset();
            sender->set_parameters({codecs, extension_parameters, {{ssrc, repair}}});
            if (codec) {
                n.local_streams.push_back({answered.mid, *kind, stream_info(ssrc, *codec, repair), codecs, track->id(),
                                           track->stream_id()});
            }
        }
        if (receives(direction)) {
            const RtpCodecParameters* media_codec = nullptr;
            for (const auto& c : codecs) {
                if (!media_codec && !is_repair_codec(c.capability.mime_type)) media_codec = &c;
            }
            if (!media_codec) continue;
            std::vector<std::uint32_t> repairs;
            for (const auto& group : remote_section->ssrc_groups) {
                for (std::size_t i = 1; i < group.ssrcs.size(); ++i) repairs.push_back(group.ssrcs[i]);
            }
            auto [stream_id, track_id] = split_msid(remote_section->msid);
            for (auto ssrc : remote_section->ssrc_list()) {
                if (std::ranges::find(repairs, ssrc) != repairs.end()) continue;
                for (const auto& line : remote_section->ssrcs) {
                    if (line.ssrc == ssrc && line.name == "msid" && remote_section->msid.empty()) {
                        std::tie(stream_id, track_id) = split_msid(line.value);
                    }
                }
                n.remote_streams.push_back({answered.mid, *kind, stream_info(ssrc, *media_codec, repair_of(*remote_section, ssrc)),
                                            codecs, track_id, stream_id});
            }
        }
    }
    return n;
}

}  // namespace quillmarsh::rtc::peer_connection
