#include <charconv>
#include <map>

#include "quillmarsh/rtc/sdp/session_description.hpp"

namespace quillmarsh::rtc::sdp {
namespace {

template <class T>
std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    while (true) {
        auto at = text.find(separator);
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

// Splits "first rest..." at the first space; rest is empty without one.
std::pair<std::string_view, std::string_view> head(std::string_view text) {
    auto at = text.find(' ');
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

std::optional<Direction> direction_from(std::string_view text) {
    if (text == "sendrecv") return Direction::SendRecv;
    if (text == "sendonly") return Direction::SendOnly;
    if (text == "recvonly") return Direction::RecvOnly;
    if (text == "inactive") return Direction::Inactive;
    return std::nullopt;
}

std::optional<SetupRole> setup_from(std::string_view text) {
    if (text == "actpass") return SetupRole::ActPass;
    if (text == "active") return SetupRole::Active;
    if (text == "passive") return SetupRole::Passive;
    if (text == "holdconn") return SetupRole::HoldConn;
    return std::nullopt;
}

// Codec lines may come before or after each other; they are joined per payload type.
struct CodecLines {
    std::map<std::uint8_t, Codec> by_type;
    std::vector<RtcpFeedback> wildcard_feedback;

    Codec& at(std::uint8_t payload_type) {
        auto& codec = by_type[payload_type];
        codec.payload_type = payload_type;
        return codec;
    }
};

class Parser {
public:
    Result<SessionDescription> run(std::string_view text) {
        int line_number = 0;
        for (auto raw : split(text, '\n')) {
            ++line_number;
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            if (raw.empty()) continue;
            if (raw.size() < 2 || raw[1] != '=') return bad(line_number, "it is not of the form <type>=<value>");
            if (auto ok = line(raw[0], raw.substr(2)); !ok) {
                return fail(std::move(ok.error()).context(fmt::format("line {} is invalid", line_number)));
            }
        }
        finish_media();
        if (!seen_version_) return fail("it has no version line");
        return std::move(out_);
    }

private:
    static std::unexpected<Error> bad(int line_number, std::string_view why) {
        return fail(fmt::format("line {} is invalid: {}", line_number, why));
    }

    Result<void> line(char type, std::string_view value) {
        switch (type) {
            case 'v':
                if (value != "0") return fail(fmt::format("unsupported version \"{}\"", value));
                seen_version_ = true;
                return {};
            case 'o': return origin(value);
            case 's': out_.session_name = std::string(value); return {};
            case 't': out_.timing = std::string(value); return {};
            case 'c':
                if (media_) media_->connection = std::string(value);
                return {};
            case 'b':
                if (media_) media_->bandwidths.emplace_back(value);
                return {};
            case 'm': return media_line(value);
            case 'a': return media_ ? media_attribute(value) : session_attribute(value);
            default: return {};  // i=, u=, e=, p=, z=, k=, r= carry nothing a peer connection uses
        }
    }

    Result<void> origin(std::string_view value) {
        auto fields = split(value, ' ');
        if (fields.size() != 6) return fail("the origin needs six fields");
        auto id = number<std::uint64_t>(fields[1]);
        auto version = number<std::uint64_t>(fields[2]);
        if (!id || !version) return fail("the origin's session id and version must be numbers");
        out_.origin = Origin{std::string(fields[0]), *id, *version,
                             fmt::format("{} {} {}", fields[3], fields[4], fields[5])};
        return {};
    }

    Result<void> media_line(std::string_view value) {
        finish_media();
        auto fields = split(value, ' ');
        if (fields.size() < 4) return fail("a media line needs kind, port, protocol and formats");
        auto port_text = fields[1].substr(0, fields[1].find('/'));
        auto port = number<std::uint16_t>(port_text);
        if (!port) return fail(fmt::format("the port \"{}\" is not a number", fields[1]));
        MediaSection section;
        section.kind = std::string(fields[0]);
        section.port = *port;
        section.protocol = std::string(fields[2]);
        section.connection.clear();
        for (std::size_t i = 3; i < fields.size(); ++i) section.formats.emplace_back(fields[i]);
        out_.media.push_back(std::move(section));
        media_ = &out_.media.back();
        codecs_ = CodecLines{};
        return {};
    }

    void finish_media() {
        if (!media_) return;
        for (const auto& format : media_->formats) {
            auto payload_type = number<std::uint8_t>(format);
            if (!payload_type) continue;
            Codec codec = codecs_.at(*payload_type);
            for (const auto& feedback : codecs_.wildcard_feedback) codec.feedback.push_back(feedback);
            media_->codecs.push_back(std::move(codec));
        }
        media_ = nullptr;
    }

    // Attributes allowed at both levels; false when `name` is not one of them.
    Result<bool> transport_attribute(TransportAttributes& transport, std::string_view name,
                                     std::string_view value) {
        if (name == "ice-ufrag") {
            transport.ice_ufrag = std::string(value);
        } else if (name == "ice-pwd") {
            transport.ice_pwd = std::string(value);
        } else if (name == "ice-options") {
            transport.ice_options = std::string(value);
        } else if (name == "ice-lite") {
            transport.ice_lite = true;
        } else if (name == "fingerprint") {
            auto [algorithm, digest] = head(value);
            if (digest.empty()) return fail("a fingerprint needs an algorithm and a value");
            transport.fingerprint = Fingerprint{std::string(algorithm), std::string(digest)};
        } else if (name == "setup") {
            auto role = setup_from(value);
            if (!role) return fail(fmt::format("unknown setup role \"{}\"", value));
            transport.setup = *role;
        } else {
            return false;
        }
        return true;
    }

    Result<void> session_attribute(std::string_view attribute) {
        auto [name, value, has_value] = split_attribute(attribute);
        auto transport = transport_attribute(out_.transport, name, value);
        if (!transport) return fail(std::move(transport.error()));
        if (*transport) return {};
        if (name == "group") {
            auto fields = split(value, ' ');
            Group group{std::string(fields[0]), {}};
            for (std::size_t i = 1; i < fields.size(); ++i) {
                if (!fields[i].empty()) group.mids.emplace_back(fields[i]);
            }
            out_.groups.push_back(std::move(group));
        } else if (name == "extmap-allow-mixed") {
            out_.extmap_allow_mixed = true;
        } else if (name == "msid-semantic") {
            out_.msid_semantic = std::string(value);
        } else {
            out_.other.push_back(other(name, value, has_value));
        }
        return {};
    }

    Result<void> media_attribute(std::string_view attribute) {
        auto [name, value, has_value] = split_attribute(attribute);
        auto& media = *media_;
        auto transport = transport_attribute(media.transport, name, value);
        if (!transport) return fail(std::move(transport.error()));
        if (*transport) return {};
        if (auto direction = direction_from(name)) {
            media.direction = *direction;
        } else if (name == "candidate") {
            media.candidates.push_back(std::string(attribute));
        } else if (name == "end-of-candidates") {
            media.end_of_candidates = true;
        } else if (name == "mid") {
            media.mid = std::string(value);
        } else if (name == "msid") {
            media.msid = std::string(value);
        } else if (name == "rtcp-mux") {
            media.rtcp_mux = true;
        } else if (name == "rtcp-rsize") {
            media.rtcp_rsize = true;
        } else if (name == "rtcp") {
            media.rtcp = std::string(value);
        } else if (name == "rtpmap") {
            return rtpmap(value);
        } else if (name == "fmtp") {
            auto [type, parameters] = head(value);
            auto payload_type = number<std::uint8_t>(type);
            if (!payload_type) return fail(fmt::format("the fmtp payload type \"{}\" is not a number", type));
            codecs_.at(*payload_type).fmtp = std::string(parameters);
        } else if (name == "rtcp-fb") {
            return rtcp_fb(value);
        } else if (name == "extmap") {
            return extmap(value);
        } else if (name == "ssrc") {
            return ssrc(value);
        } else if (name == "ssrc-group") {
            return ssrc_group(value);
        } else if (name == "sctp-port") {
            auto port = number<std::uint16_t>(value);
            if (!port) return fail(fmt::format("the sctp-port \"{}\" is not a number", value));
            media.sctp_port = *port;
        } else if (name == "max-message-size") {
            auto size = number<std::uint32_t>(value);
            if (!size) return fail(fmt::format("the max-message-size \"{}\" is not a number", value));
            media.max_message_size = *size;
        } else {
            media.other.push_back(other(name, value, has_value));
        }
        return {};
    }

    struct Split {
        std::string_view name, value;
        bool has_value;
    };
    static Split split_attribute(std::string_view attribute) {
        auto colon = attribute.find(':');
        if (colon == std::string_view::npos) return {attribute, {}, false};
        return {attribute.substr(0, colon), attribute.substr(colon + 1), true};
    }

    static Attribute other(std::string_view name, std::string_view value, bool has_value) {
        Attribute attribute{std::string(name), std::nullopt};
        if (has_value) attribute.value = std::string(value);
        return attribute;
    }

    Result<void> rtpmap(std::string_view value) {
        auto [type, encoding] = head(value);
        auto payload_type = number<std::uint8_t>(type);
        auto parts = split(encoding, '/');
        if (!payload_type || parts.size() < 2) return fail(fmt::format("the rtpmap \"{}\" is malformed", value));
        auto rate = number<std::uint32_t>(parts[1]);
        if (!rate) return fail(fmt::format("the clock rate \"{}\" is not a number", parts[1]));
        auto& codec = codecs_.at(*payload_type);
        codec.name = std::string(parts[0]);
        codec.clock_rate = *rate;
        if (parts.size() > 2) {
            auto channels = number<std::uint32_t>(parts[2]);
            if (!channels) return fail(fmt::format("the channel count \"{}\" is not a number", parts[2]));
            codec.channels = *channels;
        }
        return {};
    }

    Result<void> rtcp_fb(std::string_view value) {
        auto [type, rest] = head(value);
        auto [feedback_type, parameter] = head(rest);
        RtcpFeedback feedback{std::string(feedback_type), std::string(parameter)};
        if (type == "*") {
            codecs_.wildcard_feedback.push_back(std::move(feedback));
            return {};
        }
        auto payload_type = number<std::uint8_t>(type);
        if (!payload_type) return fail(fmt::format("the rtcp-fb payload type \"{}\" is not a number", type));
        codecs_.at(*payload_type).feedback.push_back(std::move(feedback));
        return {};
    }

    Result<void> extmap(std::string_view value) {
        auto [key, rest] = head(value);
        auto [uri, attributes] = head(rest);
        auto slash = key.find('/');
        auto id = number<std::uint16_t>(key.substr(0, slash));
        if (!id || *id == 0 || *id > 255 || uri.empty()) return fail(fmt::format("the extmap \"{}\" is malformed", value));
        Extmap extmap{*id, std::nullopt, std::string(uri), std::string(attributes)};
        if (slash != std::string_view::npos) {
            extmap.direction = direction_from(key.substr(slash + 1));
            if (!extmap.direction) return fail(fmt::format("the extmap direction in \"{}\" is unknown", value));
        }
        media_->extmaps.push_back(std::move(extmap));
        return {};
    }

    Result<void> ssrc(std::string_view value) {
        auto [number_text, rest] = head(value);
        auto ssrc = number<std::uint32_t>(number_text);
        if (!ssrc) return fail(fmt::format("the ssrc \"{}\" is not a number", number_text));
        auto colon = rest.find(':');
        SsrcAttribute attribute{*ssrc, std::string(rest.substr(0, colon)), {}};
        if (colon != std::string_view::npos) attribute.value = std::string(rest.substr(colon + 1));
        media_->ssrcs.push_back(std::move(attribute));
        return {};
    }

    Result<void> ssrc_group(std::string_view value) {
        auto fields = split(value, ' ');
        SsrcGroup group{std::string(fields[0]), {}};
        for (std::size_t i = 1; i < fields.size(); ++i) {
            auto ssrc = number<std::uint32_t>(fields[i]);
            if (!ssrc) return fail(fmt::format("the ssrc-group member \"{}\" is not a number", fields[i]));
            group.ssrcs.push_back(*ssrc);
        }
        media_->ssrc_groups.push_back(std::move(group));
        return {};
    }

    SessionDescription out_;
    MediaSection* media_ = nullptr;  // points into out_.media, which only grows at its end
    CodecLines codecs_;
    bool seen_version_ = false;
};

}  // namespace

Result<SessionDescription> parse(std::string_view text) {
    return with_context(Parser{}.run(text), "could not parse session description");
}

}  // namespace quillmarsh::rtc::sdp
