#include "service_table_files.hpp"

#include <sys/socket.h>

#include <cstring>

#include "quillmarsh/platform/machine_settings.hpp"

namespace quillmarsh::platform::service_table {

std::filesystem::path table_folder() { return machine_folder() / "services"; }
std::filesystem::path service_folder(std::string_view name) { return table_folder() / std::string(name); }

std::string status_text(const ServiceStatus& status) {
    return fmt::format("{} {} {} {} {} {} {}", status.service_type, static_cast<std::uint32_t>(status.current_state),
                       status.controls_accepted, status.win32_exit_code, status.service_specific_exit_code,
                       status.check_point, status.wait_hint);
}

Result<sockaddr_un> control_address(std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (service_folder(name) / "control.sock").string();
    if (path.size() >= sizeof(address.sun_path)) return fail("the service's control path is too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace quillmarsh::platform::service_table
