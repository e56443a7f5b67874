#pragma once

#include <cstdint>
#include <string>

#include "quillmarsh/json/json.hpp"

namespace quillmarsh::records {

// One of the host's displays, as the `monitors` control message lists them.
struct MonitorInfo {
    std::uint32_t index = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1.0;
    bool primary = false;
    std::uint32_t number = 0;  // the display number of its device name: the host's own, never sent
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

}  // namespace quillmarsh::records

template <>
struct quillmarsh::json::Record<quillmarsh::records::MonitorInfo> {
    using C = records::MonitorInfo;
    static constexpr std::string_view name = "MonitorInfo";
    static constexpr auto members = std::tuple{
        member("index", &C::index),
        member("name", &C::name),
        member("width", &C::width),
        member("height", &C::height),
        member("x", &C::x, kDefaulted),
        member("y", &C::y, kDefaulted),
        member("scale", &C::scale, kDefaulted | kCompactNumber),
        member("primary", &C::primary, kDefaulted),
    };
};
