#pragma once

// What Windows knows about sessions and the secure desktop (WTS session information, the input
// desktop, the foreground window's process) and the GPU scheduling class of each process. Nothing
// of this exists here, so it is a store of files in machine_folder() / "machine" that the service,
// its helpers, tests and the demo share. A process's session is its Unix session (getsid), except
// in a helper, whose session is the one it was started for.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

// D3DKMT scheduling priority classes.
inline constexpr int kGpuPriorityNormal = 2;
inline constexpr int kGpuPriorityRealtime = 5;

// ProcessIdToSessionId.
std::optional<std::uint32_t> process_session_id(pid_t pid);

// WTSQuerySessionInformationW(WTSSessionInfoEx): true only when the session is known to be locked.
bool session_locked(std::uint32_t session);

// The name of the input desktop (OpenInputDesktop + UOI_NAME), none when it cannot be read.
std::optional<std::string> input_desktop_name();

// The executable of the foreground window's process; none without a foreground window.
std::optional<std::filesystem::path> foreground_image();

// D3DKMTSetProcessSchedulingPriorityClass on the process behind `pidfd`; fails once it has ended.
Result<void> set_gpu_priority_class(int pidfd, int priority_class);

// A picture of the virtual screen: BGRX rows, top-down.
struct ScreenPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

namespace simulated_machine {

// The environment variable that carries a helper's session into it.
inline constexpr const char* kHelperSessionVariable = "QUILLMARSH_HELPER_SESSION";

void set_session_locked(std::uint32_t session, bool locked);
void set_input_desktop(std::optional<std::string> name);
void set_foreground_image(std::optional<std::filesystem::path> image);

// The class last set for `pid` while that same process lives.
std::optional<int> gpu_priority_class(pid_t pid);

// The screen shown when there is no X display.
void set_virtual_screen(const ScreenPicture& picture);
std::optional<ScreenPicture> virtual_screen();

// Input injected when there is no X display, one line per INPUT record, in order.
void record_input(std::string_view line);
std::vector<std::string> recorded_input();

}  // namespace simulated_machine
}  // namespace quillmarsh::platform
