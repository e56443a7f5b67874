#pragma once

// The host display the stream shows: the session uses the displays' own choice and rules.

#include "displays/display_choice.hpp"

namespace quillmarsh::viewer::session {

using displays::cap_stream_resolution;
using displays::composite_display_size;
using displays::DisplayChoice;
using records::MonitorInfo;

}  // namespace quillmarsh::viewer::session
