// The service process's side of the table: the dispatcher, the control handler and status reports.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "quillmarsh/platform/machine_store.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "service_table_files.hpp"

namespace quillmarsh::platform {
namespace {

using namespace service_table;

// The handlers registered in this process, and whether its dispatcher runs.
struct Dispatch {
    std::mutex mutex;
    std::string name;
    std::function<std::uint32_t(std::uint32_t)> handler;
};
Dispatch& dispatch() {
    static Dispatch instance;
    return instance;
}

std::uint32_t call_handler(std::uint32_t code) {
    std::function<std::uint32_t(std::uint32_t)> handler;
    {
        std::lock_guard lock(dispatch().mutex);
        handler = dispatch().handler;
    }
    return handler ? handler(code) : kErrorServiceCannotAcceptControl;
}

}  // namespace

ScResult<void> start_service_ctrl_dispatcher(std::string_view name, std::function<void()> service_main) {
    const char* started_for = std::getenv(kNameVariable);
    const char* token = std::getenv(kTokenVariable);
    if (started_for == nullptr || token == nullptr || name != started_for ||
        store::read_text(service_folder(name) / "start-token").value_or("") != token) {
        return std::unexpected(kErrorFailedServiceControllerConnect);
    }
    auto address = control_address(name);
    if (!address) return std::unexpected(kErrorFailedServiceControllerConnect);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(address->sun_path);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(listener, 16) != 0) {
        if (listener >= 0) ::close(listener);
        return std::unexpected(kErrorFailedServiceControllerConnect);
    }
    {
        std::lock_guard lock(dispatch().mutex);
        dispatch().name = std::string(name);
    }
    std::thread(std::move(service_main)).detach();
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::uint32_t code = 0;
        if (::recv(fd, &code, sizeof(code), MSG_WAITALL) == sizeof(code)) {
            std::uint32_t answer = call_handler(code);
            ::send(fd, &answer, sizeof(answer), MSG_NOSIGNAL);
        }
        ::close(fd);
    }
}

ScResult<ServiceStatusHandle> register_service_ctrl_handler(std::string_view name,
                                                            std::function<std::uint32_t(std::uint32_t)> handler) {
    std::lock_guard lock(dispatch().mutex);
    if (dispatch().name.empty() || dispatch().name != name) return std::unexpected(kErrorServiceDoesNotExist);
    dispatch().handler = std::move(handler);
    return ServiceStatusHandle{std::string(name)};
}

ScResult<void> set_service_status(const ServiceStatusHandle& handle, const ServiceStatus& status) {
    if (!store::write_text(service_folder(handle.name) / "status", status_text(status))) {
        return std::unexpected(kErrorInvalidParameter);
    }
    return {};
}

}  // namespace quillmarsh::platform
