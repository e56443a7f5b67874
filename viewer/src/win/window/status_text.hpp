#pragma once

// The window's overlay texts: the status text shown while connecting or after an end, and the two-line
// statistics line, both kept from the session's events.

#include <cstdint>
#include <optional>
#include <string>

#include "ports/session.hpp"

namespace quillmarsh::viewer::window {

struct OverlayTexts {
    std::string stats_text;
    std::string target_name;
    std::string host_encoder;  // empty when the host did not name it
    std::optional<std::string> status_text;
    std::optional<std::uint8_t> host_fec_percent;
    bool stats_shown = false;
};

// The caller holds the texts' lock.
void window_status_text(OverlayTexts& texts, const ports::SessionEvent& event);

std::string statistics_line(const ports::VideoStats& stats, const OverlayTexts& texts);

}  // namespace quillmarsh::viewer::window
