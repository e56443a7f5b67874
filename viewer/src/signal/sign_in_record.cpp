#include "signal/sign_in_record.hpp"

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/json/record.hpp"

namespace quillmarsh::json {
template <>
struct Record<viewer::signal::Pending> {
    using R = viewer::signal::Pending;
    static constexpr std::string_view name = "Pending";
    static constexpr auto members =
        std::tuple{member("state", &R::state), member("verifier", &R::verifier), member("at", &R::at)};
};
}  // namespace quillmarsh::json

namespace quillmarsh::viewer::signal {

std::string write_pending(const Pending& pending) { return json::to_json(pending); }

std::optional<Pending> read_pending(std::string_view text) {
    auto pending = json::read<Pending>(text, json::kViewerText);
    if (!pending) return std::nullopt;
    return std::move(*pending);
}

}  // namespace quillmarsh::viewer::signal
