#pragma once

// How the window reads the stream choices of its settings map (client.json's keys).

#include <cstdint>
#include <variant>

#include "ports/session.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::viewer::window {

namespace resolution {
struct Auto {
    bool operator==(const Auto&) const = default;
};
struct Native {
    bool operator==(const Native&) const = default;
};
struct Height {
    std::uint64_t rows = 0;
    bool operator==(const Height&) const = default;
};
}  // namespace resolution
using Resolution = std::variant<resolution::Auto, resolution::Native, resolution::Height>;

// "resolution": "native", a non-negative whole number, or anything else for automatic.
Resolution settings_resolution(const json::Value& settings);
// "auto", "native" or the number, as the settings map keeps it.
json::Value resolution_value(const Resolution& resolution);

// The stream request the settings ask for.
ports::QualityRequest update_stream_settings(const json::Value& settings);

}  // namespace quillmarsh::viewer::window
