#pragma once

// The services of other subsystems that the program body starts with, as one table: the program
// gets the real ones from main/services.hpp, tests pass their own.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "ports/grant.hpp"
#include "ports/session.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::runtime {
class Runtime;
}

namespace quillmarsh::viewer::ports {

struct StartServices {
    // Completes a browser sign-in from its quillmarsh://signed-in link.
    std::function<Result<void>(std::string_view link)> finish_sign_in;
    // Reads a quillmarsh://connect link.
    std::function<Result<SessionGrant>(std::string_view link)> parse_connect_link;
    // Checks a link's grant against the signed-in account; gives the grant to use.
    std::function<Result<SessionGrant>(SessionGrant grant)> check_connect_link;
    // Whether this computer decodes H.265 in hardware.
    std::function<bool()> probe_hevc_decoder;
    // Decodes an Annex B file through the display path into a picture file.
    std::function<Result<void>(const std::filesystem::path& in, const std::filesystem::path& out)> selftest_decode;
    // The home window without a grant, a session window with one; returns when the window closed.
    std::function<Result<void>(std::unique_ptr<runtime::Runtime> runtime, std::optional<SessionGrant> grant,
                               ConnectOptions options)>
        run_viewer_window;
    ConnectSession connect_session;
};

}  // namespace quillmarsh::viewer::ports
