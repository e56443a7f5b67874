#include <fmt/format.h>

#include "quillmarsh/rtc/sdp/session_description.hpp"

namespace quillmarsh::rtc::sdp {
namespace {

class Writer {
public:
    void line(std::string_view text) {
        out_ += text;
        out_ += "\r\n";
    }
    template <class... A>
    void line(fmt::format_string<A...> format, A&&... args) {
        fmt::format_to(std::back_inserter(out_), format, std::forward<A>(args)...);
        out_ += "\r\n";
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

void write_other(Writer& w, const std::vector<Attribute>& attributes) {
    for (const auto& attribute : attributes) {
        if (attribute.value) {
            w.line("a={}:{}", attribute.name, *attribute.value);
        } else {
            w.line("a={}", attribute.name);
        }
    }
}

void write_ice(Writer& w, const TransportAttributes& t) {
    if (t.ice_lite) w.line("a=ice-lite");
    if (!t.ice_ufrag.empty()) w.line("a=ice-ufrag:{}", t.ice_ufrag);
    if (!t.ice_pwd.empty()) w.line("a=ice-pwd:{}", t.ice_pwd);
    if (!t.ice_options.empty()) w.line("a=ice-options:{}", t.ice_options);
}

void write_dtls(Writer& w, const TransportAttributes& t) {
    if (t.fingerprint) w.line("a=fingerprint:{} {}", t.fingerprint->algorithm, t.fingerprint->value);
    if (t.setup) w.line("a=setup:{}", to_string(*t.setup));
}

void write_codec(Writer& w, const Codec& codec) {
    if (!codec.name.empty()) {
        if (codec.channels) {
            w.line("a=rtpmap:{} {}/{}/{}", codec.payload_type, codec.name, codec.clock_rate, *codec.channels);
        } else {
            w.line("a=rtpmap:{} {}/{}", codec.payload_type, codec.name, codec.clock_rate);
        }
    }
    for (const auto& feedback : codec.feedback) {
        if (feedback.parameter.empty()) {
            w.line("a=rtcp-fb:{} {}", codec.payload_type, feedback.type);
        } else {
            w.line("a=rtcp-fb:{} {} {}", codec.payload_type, feedback.type, feedback.parameter);
        }
    }
    if (!codec.fmtp.empty()) w.line("a=fmtp:{} {}", codec.payload_type, codec.fmtp);
}

void write_media(Writer& w, const MediaSection& m) {
    w.line("m={} {} {} {}", m.kind, m.port, m.protocol, fmt::join(m.formats, " "));
    if (!m.connection.empty()) w.line("c={}", m.connection);
    for (const auto& bandwidth : m.bandwidths) w.line("b={}", bandwidth);
    if (!m.rtcp.empty()) w.line("a=rtcp:{}", m.rtcp);
    for (const auto& candidate : m.candidates) w.line("a={}", candidate);
    if (m.end_of_candidates) w.line("a=end-of-candidates");
    write_ice(w, m.transport);
    write_dtls(w, m.transport);
    if (!m.mid.empty()) w.line("a=mid:{}", m.mid);
    for (const auto& e : m.extmaps) {
        std::string key = e.direction ? fmt::format("{}/{}", e.id, to_string(*e.direction)) : fmt::format("{}", e.id);
        if (e.attributes.empty()) {
            w.line("a=extmap:{} {}", key, e.uri);
        } else {
            w.line("a=extmap:{} {} {}", key, e.uri, e.attributes);
        }
    }
    if (m.direction) w.line("a={}", to_string(*m.direction));
    if (!m.msid.empty()) w.line("a=msid:{}", m.msid);
    if (m.rtcp_mux) w.line("a=rtcp-mux");
    if (m.rtcp_rsize) w.line("a=rtcp-rsize");
    for (const auto& codec : m.codecs) write_codec(w, codec);
    if (m.sctp_port) w.line("a=sctp-port:{}", *m.sctp_port);
    if (m.max_message_size) w.line("a=max-message-size:{}", *m.max_message_size);
    for (const auto& group : m.ssrc_groups) w.line("a=ssrc-group:{} {}", group.semantics, fmt::join(group.ssrcs, " "));
    for (const auto& s : m.ssrcs) {
        if (s.value.empty()) {
            w.line("a=ssrc:{} {}", s.ssrc, s.name);
        } else {
            w.line("a=ssrc:{} {}:{}", s.ssrc, s.name, s.value);
        }
    }
    write_other(w, m.other);
}

}  // namespace

std::string write(const SessionDescription& d) {
    Writer w;
    w.line("v=0");
    w.line("o={} {} {} {}", d.origin.username, d.origin.session_id, d.origin.session_version, d.origin.address);
    w.line("s={}", d.session_name);
    w.line("t={}", d.timing);
    for (const auto& group : d.groups) {
        if (group.mids.empty()) {
            w.line("a=group:{}", group.semantics);
        } else {
            w.line("a=group:{} {}", group.semantics, fmt::join(group.mids, " "));
        }
    }
    if (d.extmap_allow_mixed) w.line("a=extmap-allow-mixed");
    if (!d.msid_semantic.empty()) w.line("a=msid-semantic:{}", d.msid_semantic);
    write_ice(w, d.transport);
    write_dtls(w, d.transport);
    write_other(w, d.other);
    for (const auto& media : d.media) write_media(w, media);
    return w.take();
}

}  // namespace quillmarsh::rtc::sdp
