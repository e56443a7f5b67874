#include "quillmarsh/records/capabilities.hpp"

#include <cmath>

namespace quillmarsh::records {
namespace {

// The intermediate forms: every member any JSON number.
struct LooseMode {
    double width = 0, height = 0, scale = 1, refresh = 0;
};
struct LooseSize {
    double width = 0, height = 0;
};

bool within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

std::uint32_t rounded(double v) { return static_cast<std::uint32_t>(std::round(v)); }

// The host reads the generic value as given (a repeated member fails it); the viewer's generic
// value keeps the last of repeated members.
template <class T>
std::optional<T> interpret(const json::Value& value, const json::ReadContext& ctx) {
    json::ReadContext inner{.program = ctx.program};
    auto loose = ctx.program == json::Program::Viewer ? json::from_value<T>(json::normalized(value), inner)
                                                     : json::from_value<T>(value, inner);
    if (!loose) return std::nullopt;
    return *loose;
}

}  // namespace
}  // namespace quillmarsh::records

namespace quillmarsh::json {
template <>
struct Record<records::LooseMode> {
    static constexpr std::string_view name = "Loose";
    static constexpr auto members = std::tuple{
        member("width", &records::LooseMode::width),
        member("height", &records::LooseMode::height),
        member("scale", &records::LooseMode::scale, kDefaulted),
        member("refresh", &records::LooseMode::refresh, kDefaulted),
    };
};
template <>
struct Record<records::LooseSize> {
    static constexpr std::string_view name = "Loose";
    static constexpr auto members = std::tuple{
        member("width", &records::LooseSize::width),
        member("height", &records::LooseSize::height),
    };
};
}  // namespace quillmarsh::json

namespace quillmarsh::records {

json::Status read_loose_mode(const json::Value& value, std::optional<ViewerDisplay>& out, const json::ReadContext& ctx) {
    out.reset();
    auto loose = interpret<LooseMode>(value, ctx);
    if (!loose || !within(loose->width, 0, 65535) || !within(loose->height, 0, 65535)) return {};
    std::uint32_t refresh = within(loose->refresh, 0, 65535) ? rounded(loose->refresh) : 0;
    out = ViewerDisplay{rounded(loose->width), rounded(loose->height), loose->scale, refresh};
    return {};
}

json::Status read_loose_size(const json::Value& value, std::optional<ViewerWindow>& out, const json::ReadContext& ctx) {
    out.reset();
    auto loose = interpret<LooseSize>(value, ctx);
    if (!loose || !within(loose->width, 1, 65535) || !within(loose->height, 1, 65535)) return {};
    out = ViewerWindow{rounded(loose->width), rounded(loose->height)};
    return {};
}

}  // namespace quillmarsh::records
