#include "quillmarsh/platform/service_control.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "quillmarsh/platform/machine_store.hpp"
#include "quillmarsh/common/random_token.hpp"
#include "service_table_files.hpp"
#include "quillmarsh/platform/machine_settings.hpp"
#include "quillmarsh/platform/processes.hpp"

namespace quillmarsh::platform {
namespace {

using namespace service_table;

// The record's lines, in the order the table writes them.
constexpr std::array kRecordKeys = {"type",        "start_type",       "error_control",        "binary_path",
                                    "display_name", "account",         "description",          "failure_reset_period_s",
                                    "failure_reboot_message", "failure_command", "failure_actions",
                                    "failure_actions_on_non_crash", "dacl"};

using Record = std::map<std::string, std::string>;

bool caller_is_admin() { return ::geteuid() == system_uid(); }

// A failure a test asked for, from the table's "faults" file.
std::optional<std::uint32_t> injected_failure(std::string_view call) {
    std::istringstream lines(store::read_text(table_folder() / "faults").value_or(""));
    std::string name;
    std::uint32_t error = 0;
    while (lines >> name >> error) {
        if (name == call) return error;
    }
    return std::nullopt;
}

std::optional<Record> read_record(std::string_view name) {
    auto text = store::read_text(service_folder(name) / "record");
    if (!text) return std::nullopt;
    Record record;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return record;
}

std::string record_text(const Record& record) {
    std::string text;
    for (const char* key : kRecordKeys) {
        auto found = record.find(key);
        text += fmt::format("{}={}\n", key, found == record.end() ? "" : found->second);
    }
    return text;
}

// Values never hold line ends in the record.
std::string one_line(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

ScResult<void> update_record(std::string_view name, const std::function<void(Record&)>& change) {
    auto record = read_record(name);
    if (!record) return std::unexpected(kErrorServiceDoesNotExist);
    change(*record);
    if (!store::write_text(service_folder(name) / "record", record_text(*record))) {
        return std::unexpected(kErrorAccessDenied);
    }
    return {};
}

// A service runs in the environment its administrator configured it in, never in that of
// whoever starts it: users may start the service, and its settings come from the environment.
void record_environment(std::string_view name) {
    std::string block;
    for (const auto& entry : current_environment()) {
        if (entry.starts_with(std::string(kNameVariable) + "=") || entry.starts_with(std::string(kTokenVariable) + "=")) continue;
        block += entry;
        block.push_back('\0');
    }
    store::write_text(service_folder(name) / "environment", block);
}

std::vector<std::string> recorded_environment(std::string_view name) {
    std::vector<std::string> entries;
    const std::string block = store::read_text(service_folder(name) / "environment").value_or("");
    for (std::size_t at = 0; at < block.size();) {
        auto end = block.find('\0', at);
        if (end == std::string::npos) end = block.size();
        entries.push_back(block.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

void put_config(Record& record, const ServiceConfig& config) {
    record["type"] = std::to_string(config.service_type);
    record["start_type"] = std::to_string(config.start_type);
    record["error_control"] = std::to_string(config.error_control);
    record["binary_path"] = one_line(config.binary_path);
    record["display_name"] = one_line(config.display_name);
}

// The process the table started last: "pid start-time".
struct ServiceProcess {
    pid_t pid = 0;
    unsigned long long start_time = 0;
};

std::optional<ServiceProcess> read_process(std::string_view name) {
    std::istringstream text(store::read_text(service_folder(name) / "process").value_or(""));
    ServiceProcess process;
    if (!(text >> process.pid >> process.start_time)) return std::nullopt;
    return process;
}

bool process_alive(const ServiceProcess& process) {
    return process.pid > 0 && store::process_start_time(process.pid) == process.start_time;
}

ServiceStatus read_status(std::string_view name) {
    std::istringstream text(store::read_text(service_folder(name) / "status").value_or(""));
    ServiceStatus status;
    std::uint32_t state = 1;
    if (!(text >> status.service_type >> state >> status.controls_accepted >> status.win32_exit_code >>
          status.service_specific_exit_code >> status.check_point >> status.wait_hint)) {
        return ServiceStatus{};
    }
    status.current_state = static_cast<ServiceState>(state);
    if (status.current_state == ServiceState::Stopped) return status;
    auto process = read_process(name);
    // Between the start's status and its process record the service is still starting.
    if (!process && status.current_state == ServiceState::StartPending) return status;
    if (!process || !process_alive(*process)) return ServiceStatus{};
    return status;
}

std::string unquoted(std::string_view path) {
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') return std::string(path.substr(1, path.size() - 2));
    return std::string(path);
}

}  // namespace

ScResult<ServiceManager> ServiceManager::open(bool create_access) {
    if (auto error = injected_failure("OpenSCManagerW")) return std::unexpected(*error);
    if (create_access && !caller_is_admin()) return std::unexpected(kErrorAccessDenied);
    return ServiceManager(create_access);
}

ScResult<Service> ServiceManager::create_service(std::string_view name, const ServiceConfig& config) const {
    if (auto error = injected_failure("CreateServiceW")) return std::unexpected(*error);
    if (!create_access_) return std::unexpected(kErrorAccessDenied);
    if (name.empty() || name.find('/') != std::string_view::npos || name.starts_with('.')) {
        return std::unexpected(kErrorInvalidParameter);
    }
    if (read_record(name)) return std::unexpected(kErrorServiceExists);
    Record record;
    put_config(record, config);
    record["account"] = "LocalSystem";
    record["failure_actions_on_non_crash"] = "0";
    if (!store::write_text(service_folder(name) / "record", record_text(record))) {
        return std::unexpected(kErrorAccessDenied);
    }
    store::write_text(service_folder(name) / "status", status_text(ServiceStatus{}));
    record_environment(name);
    return Service(std::string(name), true);
}

ScResult<Service> ServiceManager::open_service(std::string_view name, bool all_access) const {
    if (auto error = injected_failure("OpenServiceW")) return std::unexpected(*error);
    if (all_access && !caller_is_admin()) return std::unexpected(kErrorAccessDenied);
    if (name.empty() || name.find('/') != std::string_view::npos || !read_record(name)) {
        return std::unexpected(kErrorServiceDoesNotExist);
    }
    return Service(std::string(name), all_access);
}

ScResult<void> Service::change_config(const ServiceConfig& config) const {
    if (auto error = injected_failure("ChangeServiceConfigW")) return std::unexpected(*error);
    if (!all_access_) return std::unexpected(kErrorAccessDenied);
    auto updated = update_record(name_, [&](Record& record) { put_config(record, config); });
    if (updated) record_environment(name_);
    return updated;
}

ScResult<void> Service::set_description(std::string_view description) const {
    if (auto error = injected_failure("ChangeServiceConfig2W/description")) return std::unexpected(*error);
    if (!all_access_) return std::unexpected(kErrorAccessDenied);
    return update_record(name_, [&](Record& record) { record["description"] = one_line(description); });
}

ScResult<void> Service::set_failure_actions(const FailureActions& actions) const {
    if (auto error = injected_failure("ChangeServiceConfig2W/failure-actions")) return std::unexpected(*error);
    if (!all_access_) return std::unexpected(kErrorAccessDenied);
    std::string list;
    for (const auto& action : actions.actions) {
        if (!list.empty()) list += ' ';
        const char* type = action.type == ScActionType::Restart    ? "restart"
                           : action.type == ScActionType::Reboot   ? "reboot"
                           : action.type == ScActionType::RunCommand ? "run-command"
                                                                     : "none";
        list += fmt::format("{}/{}ms", type, action.delay_ms);
    }
    return update_record(name_, [&](Record& record) {
        record["failure_reset_period_s"] = std::to_string(actions.reset_period_s);
        record["failure_reboot_message"] = one_line(actions.reboot_message);
        record["failure_command"] = one_line(actions.command);
        record["failure_actions"] = list;
    });
}

ScResult<void> Service::set_failure_actions_flag(bool on_non_crash_failures) const {
    if (auto error = injected_failure("ChangeServiceConfig2W/failure-actions-flag")) return std::unexpected(*error);
    if (!all_access_) return std::unexpected(kErrorAccessDenied);
    return update_record(name_, [&](Record& record) {
        record["failure_actions_on_non_crash"] = on_non_crash_failures ? "1" : "0";
    });
}

ScResult<void> Service::set_dacl(std::string_view descriptor) const {
    if (auto error = injected_failure("SetServiceObjectSecurity")) return std::unexpected(*error);
    if (!all_access_) return std::unexpected(kErrorAccessDenied);
    return update_record(name_, [&](Record& record) { record["dacl"] = one_line(descriptor); });
}

ScResult<void> Service::start() const {
    if (auto error = injected_failure("StartServiceW")) return std::unexpected(*error);
    auto record = read_record(name_);
    if (!record) return std::unexpected(kErrorServiceDoesNotExist);
    if (read_status(name_).current_state != ServiceState::Stopped) return std::unexpected(kErrorServiceAlreadyRunning);
    const auto folder = service_folder(name_);
    const std::string token = random_token(16);
    std::error_code ec;
    std::filesystem::remove(folder / "process", ec);
    ServiceStatus pending;
    pending.current_state = ServiceState::StartPending;
    if (!store::write_text(folder / "start-token", token) || !store::write_text(folder / "status", status_text(pending))) {
        return std::unexpected(kErrorAccessDenied);
    }
    auto environment = recorded_environment(name_);
    environment.push_back(fmt::format("{}={}", kNameVariable, name_));
    environment.push_back(fmt::format("{}={}", kTokenVariable, token));
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = unquoted((*record)["binary_path"]);
    char* argv[] = {program.data(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int err = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) {
        store::write_text(folder / "status", status_text(ServiceStatus{}));
        return std::unexpected(err == ENOENT ? 2u : kErrorAccessDenied);
    }
    store::write_text(folder / "process", fmt::format("{} {}", pid, store::process_start_time(pid).value_or(0)));
    return {};
}

ScResult<ServiceStatus> Service::control(std::uint32_t code) const {
    if (auto error = injected_failure("ControlService")) return std::unexpected(*error);
    if (code == kServiceControlStop && !all_access_) return std::unexpected(kErrorAccessDenied);
    if (read_status(name_).current_state == ServiceState::Stopped) return std::unexpected(kErrorServiceNotActive);
    auto address = control_address(name_);
    if (!address) return std::unexpected(kErrorServiceCannotAcceptControl);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(kErrorServiceCannotAcceptControl);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        ::close(fd);
        return std::unexpected(kErrorServiceCannotAcceptControl);
    }
    std::uint32_t answer = 0;
    bool answered = ::send(fd, &code, sizeof(code), MSG_NOSIGNAL) == sizeof(code) &&
                    ::recv(fd, &answer, sizeof(answer), MSG_WAITALL) == sizeof(answer);
    ::close(fd);
    // A service that ends on the request closes the socket unanswered.
    if (answered && answer != 0) return std::unexpected(answer);
    return read_status(name_);
}

ScResult<ServiceStatus> Service::query_status() const {
    if (auto error = injected_failure("QueryServiceStatus")) return std::unexpected(*error);
    if (!read_record(name_)) return std::unexpected(kErrorServiceDoesNotExist);
    return read_status(name_);
}

ScResult<void> Service::remove() const {
    if (auto error = injected_failure("DeleteService")) return std::unexpected(*error);
    if (!all_access_) return std::unexpected(kErrorAccessDenied);
    std::error_code ec;
    if (std::filesystem::remove_all(service_folder(name_), ec) == 0 || ec) return std::unexpected(kErrorServiceDoesNotExist);
    return {};
}

ScResult<std::string> convert_security_descriptor(std::string_view sddl) {
    if (auto error = injected_failure("ConvertStringSecurityDescriptorToSecurityDescriptorW")) {
        return std::unexpected(*error);
    }
    // Owner, group, DACL and SACL parts, each a letter and a colon; entries in balanced parentheses.
    int depth = 0;
    for (char c : sddl) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth < 0 || depth > 1 || c == '\n') return std::unexpected(kErrorInvalidSecurityDescriptor);
    }
    bool shaped = depth == 0 && sddl.size() >= 2 && std::string_view("OGDS").find(sddl[0]) != std::string_view::npos &&
                  sddl[1] == ':';
    if (!shaped) return std::unexpected(kErrorInvalidSecurityDescriptor);
    return std::string(sddl);
}

namespace simulated_machine {

std::string service_record_text(std::string_view name) {
    return store::read_text(service_folder(name) / "record").value_or("");
}

void fail_service_call(std::string_view call, std::uint32_t error) {
    std::string kept;
    std::istringstream lines(store::read_text(table_folder() / "faults").value_or(""));
    std::string other;
    std::uint32_t other_error = 0;
    while (lines >> other >> other_error) {
        if (other != call) kept += fmt::format("{} {}\n", other, other_error);
    }
    if (error != 0) kept += fmt::format("{} {}\n", call, error);
    store::write_text(table_folder() / "faults", kept);
}

void clear_service_call_failures() {
    std::error_code ec;
    std::filesystem::remove(table_folder() / "faults", ec);
}

int service_process_id(std::string_view name) {
    auto process = read_process(name);
    if (!process || !process_alive(*process) || read_status(name).current_state == ServiceState::Stopped) return 0;
    return process->pid;
}

}  // namespace simulated_machine
}  // namespace quillmarsh::platform
