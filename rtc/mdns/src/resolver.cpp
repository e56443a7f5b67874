#include "quillmarsh/rtc/mdns/resolver.hpp"

#include <algorithm>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::mdns {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::mdns"};

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAaaa = 28;
constexpr std::uint16_t kClassInUnicastResponse = 0x8001;

std::string lower(std::string_view text) {
    std::string out = ascii::lowercase(text);
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

class Reader {
public:
    explicit Reader(ByteView packet) : packet_(packet) {}
    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    void skip(std::size_t n) {
        if (packet_.size() - at_ < n) ok_ = false;
        else at_ += n;
    }
    std::uint16_t u16() {
        if (packet_.size() - at_ < 2) {
            ok_ = false;
            return 0;
        }
        std::uint16_t v = static_cast<std::uint16_t>(packet_[at_] << 8 | packet_[at_ + 1]);
        at_ += 2;
        return v;
    }
    // A possibly compressed name (RFC 1035 4.1.4); pointers may only go backwards.
    std::string name() {
        std::string out;
        std::size_t pos = at_;
        bool jumped = false;
        for (int hops = 0; hops < 64; ++hops) {
            if (pos >= packet_.size()) break;
            std::uint8_t length = packet_[pos];
            if ((length & 0xC0) == 0xC0) {
                if (pos + 1 >= packet_.size()) break;
                std::size_t target = static_cast<std::size_t>((length & 0x3F) << 8 | packet_[pos + 1]);
                if (!jumped) at_ = pos + 2;
                if (target >= pos) break;
                jumped = true;
                pos = target;
                continue;
            }
            if (length & 0xC0) break;
            if (length == 0) {
                if (!jumped) at_ = pos + 1;
                return out;
            }
            if (pos + 1 + length > packet_.size()) break;
            if (!out.empty()) out += '.';
            out.append(reinterpret_cast<const char*>(packet_.data() + pos + 1), length);
            pos += 1 + length;
        }
        ok_ = false;
        return {};
    }

private:
    ByteView packet_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

Bytes encode_query(std::string_view name, bool v6, std::uint16_t id) {
    Bytes out;
    put16(out, id);
    put16(out, 0);  // a standard query
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    std::size_t start = 0;
    while (start < name.size()) {
        auto dot = name.find('.', start);
        auto label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63) break;
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    out.push_back(0);
    put16(out, v6 ? kTypeAaaa : kTypeA);
    put16(out, kClassInUnicastResponse);
    return out;
}

std::vector<Answer> parse_answers(ByteView packet) {
    std::vector<Answer> answers;
    Reader r(packet);
    r.u16();
    std::uint16_t flags = r.u16();
    std::uint16_t questions = r.u16();
    std::uint16_t records = r.u16();
    records += r.u16();  // authority
    records += r.u16();  // additional
    if (!r.ok() || !(flags & 0x8000)) return {};
    for (int i = 0; i < questions && r.ok(); ++i) {
        r.name();
        r.skip(4);
    }
    for (int i = 0; i < records && r.ok(); ++i) {
        std::string name = r.name();
        std::uint16_t type = r.u16();
        r.u16();  // class with the cache-flush bit
        r.skip(4);  // ttl
        std::uint16_t length = r.u16();
        if (!r.ok() || packet.size() - r.at() < length) return answers;
        const std::uint8_t* data = packet.data() + r.at();
        if (type == kTypeA && length == 4) {
            answers.push_back({lower(name), net::IpAddress::v4({data[0], data[1], data[2], data[3]})});
        } else if (type == kTypeAaaa && length == 16) {
            std::array<std::uint8_t, 16> b{};
            std::copy_n(data, 16, b.begin());
            answers.push_back({lower(name), net::IpAddress::v6(b)});
        }
        r.skip(length);
    }
    return answers;
}

void Resolver::resolve(std::string_view name, Instant now) {
    auto key = lower(name);
    if (pending_.contains(key)) return;
    auto& pending = pending_[key];
    pending.deadline = now + timeout_;
    query(key, pending, now);
}

void Resolver::query(const std::string& name, Pending& pending, Instant now) {
    transmits_.push_back(encode_query(name, false));
    transmits_.push_back(encode_query(name, true));
    pending.next_query = now + retry_;
}

void Resolver::handle_packet(ByteView packet, Instant) {
    for (auto& answer : parse_answers(packet)) {
        auto it = pending_.find(answer.name);
        if (it == pending_.end()) continue;
        pending_.erase(it);
        events_.push_back(Resolved{answer.name, answer.address});
    }
}

void Resolver::handle_timeout(Instant now) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.deadline <= now) {
            log::debug(kLog, "no mDNS answer for {}", it->first);
            events_.push_back(NotResolved{it->first});
            it = pending_.erase(it);
            continue;
        }
        if (it->second.next_query <= now) query(it->first, it->second, now);
        ++it;
    }
}

std::optional<Instant> Resolver::poll_timeout() const {
    std::optional<Instant> next;
    for (const auto& [name, p] : pending_) {
        auto t = std::min(p.deadline, p.next_query);
        if (!next || t < *next) next = t;
    }
    return next;
}

std::optional<Bytes> Resolver::poll_transmit() {
    if (transmits_.empty()) return std::nullopt;
    auto bytes = std::move(transmits_.front());
    transmits_.pop_front();
    return bytes;
}

std::optional<Event> Resolver::poll_event() {
    if (events_.empty()) return std::nullopt;
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
}

}  // namespace quillmarsh::rtc::mdns
