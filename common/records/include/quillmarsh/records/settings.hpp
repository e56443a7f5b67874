#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/json/json.hpp"

// Readers of records that other parts of the host own: a release entry, the learned encoder limits,
// the encoder preference; and the text of a virtual-controller attach result.
namespace quillmarsh::records {

struct Entry {
    std::string platform;
    std::string version;
    std::string name;
    std::string sha256;
    std::uint64_t size = 0;
    std::string signature;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Limit {
    bool hevc = false;
    std::uint32_t fps = 0;
    std::uint64_t pixels = 0;
    std::uint64_t recorded = 0;
    friend bool operator==(const Limit&, const Limit&) = default;
};

enum class EncoderPreference { Auto, Hardware, Software };

namespace attach {
struct Ready {
    std::uint8_t slot = 0;
    std::optional<std::uint8_t> player;
};
struct Unavailable {
    std::string reason;
};
struct Failed {
    std::uint8_t slot = 0;
    std::string reason;
};
}  // namespace attach
using AttachResult = std::variant<attach::Ready, attach::Unavailable, attach::Failed>;

// "Ready { slot: 0, player: Some(1) }", "Unavailable { reason: \"...\" }", "Failed { slot: 3, reason: \"...\" }".
void append_attach_result(std::string& out, const AttachResult& result);

}  // namespace quillmarsh::records

namespace quillmarsh::json {

template <>
struct Record<records::Entry> {
    using C = records::Entry;
    static constexpr std::string_view name = "Entry";
    static constexpr auto members = std::tuple{
        member("platform", &C::platform),  member("version", &C::version),        member("name", &C::name, kDefaulted),
        member("sha256", &C::sha256, kDefaulted), member("size", &C::size, kDefaulted), member("signature", &C::signature, kDefaulted),
    };
};
template <>
struct Record<records::Limit> {
    using C = records::Limit;
    static constexpr std::string_view name = "Limit";
    static constexpr auto members = std::tuple{
        member("hevc", &C::hevc), member("fps", &C::fps), member("pixels", &C::pixels), member("recorded", &C::recorded, kDefaulted)};
};
template <>
struct Names<records::EncoderPreference> {
    using E = records::EncoderPreference;
    static constexpr std::array<std::pair<E, std::string_view>, 3> names{{{E::Auto, "auto"}, {E::Hardware, "hardware"}, {E::Software, "software"}}};
};

}  // namespace quillmarsh::json
