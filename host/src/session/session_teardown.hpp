#pragma once

// How a session lets go of the desktop and everything else: the drop, and the blocking jobs through
// which the session's tasks change the desktop mode. Each job locks the session display for its whole
// run and holds its own share of it, so once started it runs to its end even when its task is gone.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "quillmarsh/common/error.hpp"
#include "session/host_session.hpp"

namespace quillmarsh::host::session {

using AppliedSize = std::pair<std::uint32_t, std::uint32_t>;

template <class T>
struct DisplayJobOutcome {
    T result;
    bool changed = false;                    // the display's change counter moved
    std::optional<std::uint32_t> display_id;  // the session display's identifier
};

DisplayJobOutcome<Result<AppliedSize>> match_display_job(std::shared_ptr<display::SessionDisplay> display, std::uint32_t index,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t height_limit);

void restore_display_job(std::shared_ptr<display::SessionDisplay> display);

// The drop, never waiting: the end flag first; then one blocking job restores the desktop and sends
// input its end-of-session command, off the dropping thread; the session's task is aborted last.
// Called on the runtime's threads; a second call finds nothing to do.
void drop_host_session(HostSession& session);

}  // namespace quillmarsh::host::session
