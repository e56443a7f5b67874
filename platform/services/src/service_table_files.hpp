#pragma once

// The files and sockets of the simulated service table, shared by its manager side and the
// dispatcher inside a service's process.

#include <sys/un.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/service_control.hpp"

namespace quillmarsh::platform::service_table {

// Set by the table in a process it starts: the service's name, and the start's one-time token.
inline constexpr const char* kNameVariable = "QUILLMARSH_SERVICE_NAME";
inline constexpr const char* kTokenVariable = "QUILLMARSH_SERVICE_TOKEN";

std::filesystem::path table_folder();
std::filesystem::path service_folder(std::string_view name);
std::string status_text(const ServiceStatus& status);
// The service's control socket, where the dispatcher takes control codes.
Result<sockaddr_un> control_address(std::string_view name);

}  // namespace quillmarsh::platform::service_table
