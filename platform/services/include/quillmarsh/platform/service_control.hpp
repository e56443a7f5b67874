#pragma once

// The Service Control Manager: a simulated service table in machine_folder() / "services" (one
// folder per service: its record, its status, its control socket) that starts services as real
// processes, in the environment the administrator created or last configured them in.
// Calls fail with the Windows error number a caller would see (GetLastError).
// The administrators are the system uid.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::platform {

template <class T>
using ScResult = std::expected<T, std::uint32_t>;

inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorServiceRequestTimeout = 1053;
inline constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kErrorServiceCannotAcceptControl = 1061;
inline constexpr std::uint32_t kErrorServiceNotActive = 1062;
inline constexpr std::uint32_t kErrorFailedServiceControllerConnect = 1063;
inline constexpr std::uint32_t kErrorServiceExists = 1073;
inline constexpr std::uint32_t kErrorInvalidSecurityDescriptor = 1338;

inline constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr std::uint32_t kServiceAutoStart = 2;
inline constexpr std::uint32_t kServiceDemandStart = 3;
inline constexpr std::uint32_t kServiceErrorNormal = 1;

inline constexpr std::uint32_t kServiceControlStop = 1;
inline constexpr std::uint32_t kServiceControlInterrogate = 4;
inline constexpr std::uint32_t kServiceControlShutdown = 5;
inline constexpr std::uint32_t kServiceAcceptStop = 1;
inline constexpr std::uint32_t kServiceAcceptShutdown = 4;

enum class ServiceState : std::uint32_t { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

struct ServiceStatus {
    std::uint32_t service_type = kServiceWin32OwnProcess;
    ServiceState current_state = ServiceState::Stopped;
    std::uint32_t controls_accepted = 0;
    std::uint32_t win32_exit_code = 0;
    std::uint32_t service_specific_exit_code = 0;
    std::uint32_t check_point = 0;
    std::uint32_t wait_hint = 0;
};

// CreateServiceW / ChangeServiceConfigW. An empty account is LocalSystem.
struct ServiceConfig {
    std::uint32_t service_type = kServiceWin32OwnProcess;
    std::uint32_t start_type = kServiceDemandStart;
    std::uint32_t error_control = kServiceErrorNormal;
    std::string binary_path;
    std::string display_name;
};

enum class ScActionType : std::uint32_t { None = 0, Restart = 1, Reboot = 2, RunCommand = 3 };
struct ScAction {
    ScActionType type = ScActionType::None;
    std::uint32_t delay_ms = 0;
};
struct FailureActions {
    std::uint32_t reset_period_s = 0;
    std::string reboot_message;
    std::string command;
    std::vector<ScAction> actions;
};

// An open service (SC_HANDLE of a service).
class Service {
public:
    ScResult<void> change_config(const ServiceConfig& config) const;  // account and password unchanged
    ScResult<void> set_description(std::string_view description) const;
    ScResult<void> set_failure_actions(const FailureActions& actions) const;
    ScResult<void> set_failure_actions_flag(bool on_non_crash_failures) const;
    // SetServiceObjectSecurity(DACL_SECURITY_INFORMATION) with a descriptor from convert_security_descriptor.
    ScResult<void> set_dacl(std::string_view descriptor) const;
    ScResult<void> start() const;  // StartServiceW without arguments
    ScResult<ServiceStatus> control(std::uint32_t code) const;
    ScResult<ServiceStatus> query_status() const;
    ScResult<void> remove() const;  // DeleteService

    const std::string& name() const { return name_; }

private:
    friend class ServiceManager;
    Service(std::string name, bool all_access) : name_(std::move(name)), all_access_(all_access) {}
    std::string name_;
    bool all_access_ = false;
};

// OpenSCManagerW on the local computer.
class ServiceManager {
public:
    // With `create_access` (SC_MANAGER_CREATE_SERVICE) only for the administrators.
    static ScResult<ServiceManager> open(bool create_access);

    // Creates with all access; an existing name fails with kErrorServiceExists.
    ScResult<Service> create_service(std::string_view name, const ServiceConfig& config) const;
    // SERVICE_ALL_ACCESS is for the administrators; anyone may open to query and start.
    ScResult<Service> open_service(std::string_view name, bool all_access) const;

private:
    explicit ServiceManager(bool create_access) : create_access_(create_access) {}
    bool create_access_ = false;
};

// ConvertStringSecurityDescriptorToSecurityDescriptorW: checks the text's shape; the descriptor is the text.
ScResult<std::string> convert_security_descriptor(std::string_view sddl);

// The service process's side. The dispatcher (StartServiceCtrlDispatcherW) fails with
// kErrorFailedServiceControllerConnect unless the table started this process for `name`; otherwise it
// runs `service_main` on a thread of its own and serves control requests on the calling thread, forever.
ScResult<void> start_service_ctrl_dispatcher(std::string_view name, std::function<void()> service_main);

// RegisterServiceCtrlHandlerExW: the handler gets the control code and returns a Windows error number.
struct ServiceStatusHandle {
    std::string name;
};
ScResult<ServiceStatusHandle> register_service_ctrl_handler(std::string_view name,
                                                            std::function<std::uint32_t(std::uint32_t)> handler);
ScResult<void> set_service_status(const ServiceStatusHandle& handle, const ServiceStatus& status);

namespace simulated_machine {

// The record file of a service as the table keeps it; empty when there is none.
std::string service_record_text(std::string_view name);

// Every later call named `call` (the Windows function's name, e.g. "CreateServiceW",
// "ChangeServiceConfig2W/description") fails with `error`, in every process; 0 clears it.
void fail_service_call(std::string_view call, std::uint32_t error);
void clear_service_call_failures();

// The pid of the service's running process, 0 when none.
int service_process_id(std::string_view name);

}  // namespace simulated_machine
}  // namespace quillmarsh::platform
