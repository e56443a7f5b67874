#include "install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "allow_list.hpp"
#include "install_location.hpp"
#include "protected_path.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/machine_settings.hpp"
#include "quillmarsh/platform/processes.hpp"
#include "quillmarsh/platform/service_control.hpp"

namespace quillmarsh::priority {
namespace {

namespace fs = std::filesystem;
using platform::ScResult;
using platform::Service;
using platform::ServiceManager;

constexpr const char* kDisplayName = "Quillmarsh priority";
constexpr const char* kDescription =
    "Gives Quillmarsh's stream priority on the graphics card while it streams, so games do not make it stutter.";
constexpr const char* kServiceDacl =
    "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWRPLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)";
constexpr const char* kVersion = "5";

std::unexpected<std::string> api_failure(std::string_view step, std::uint32_t error) {
    return std::unexpected(fmt::format("{} (error {})", step, error));
}

std::unexpected<std::string> file_failure(const fs::path& path, const std::error_code& ec) {
    return std::unexpected(fmt::format("{}: {}", path.string(), Error::from_errno(ec.value()).message()));
}

std::unexpected<std::string> file_failure(const fs::path& path, const Error& error) {
    return std::unexpected(fmt::format("{}: {}", path.string(), error.chain_text()));
}

Outcome write_file(const fs::path& path, std::string_view content) {
    auto written = write_private_file(path, content);
    if (!written) return file_failure(path, written.error());
    return {};
}

void stop_and_wait(const Service& service) {
    (void)service.control(platform::kServiceControlStop);
    for (int i = 0; i < 50; ++i) {
        auto status = service.query_status();
        if (!status || status->current_state == platform::ServiceState::Stopped) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void stop_existing(const ServiceManager& manager) {
    if (auto existing = manager.open_service(kServiceName, true)) stop_and_wait(*existing);
}

// Copied beside the target and renamed over it, so a running old copy is never written into.
Outcome copy_executable(const fs::path& from, const fs::path& to) {
    const fs::path partial = to.string() + ".partial";
    std::error_code ec;
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(partial, fs::perms(0755), ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return file_failure(to, ec);
    }
    return {};
}

Outcome list_host_beside(const fs::path& running, const fs::path& hosts_file) {
    const fs::path host = running.parent_path() / (std::string("quillmarsh-host") + platform::kExecutableSuffix);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(host, ec))) return {};
    // A host that other users could replace would get the service's powers: it is not listed.
    if (!protected_from_other_users(host)) return {};
    auto entries = read_allowed_hosts();
    for (const auto& entry : entries) {
        if (paths_equal(entry, host.string())) return {};
    }
    entries.push_back(host.string());
    return write_file(hosts_file, format_allowed_hosts(entries));
}

platform::ServiceConfig service_config(const fs::path& installed) {
    platform::ServiceConfig config;
    config.service_type = platform::kServiceWin32OwnProcess;
    config.start_type = platform::kServiceAutoStart;
    config.error_control = platform::kServiceErrorNormal;
    config.binary_path = fmt::format("\"{}\"", installed.string());
    config.display_name = kDisplayName;
    return config;
}

std::expected<Service, std::string> create_or_update(const ServiceManager& manager, const fs::path& installed) {
    const auto config = service_config(installed);
    auto created = manager.create_service(kServiceName, config);
    if (created) return std::move(*created);
    if (created.error() != platform::kErrorServiceExists) return api_failure("could not create the service", created.error());
    auto existing = manager.open_service(kServiceName, true);
    if (!existing) return std::unexpected(std::string("could not open the existing service"));
    if (auto changed = existing->change_config(config); !changed) {
        return api_failure("could not update the service", changed.error());
    }
    return std::move(*existing);
}

Outcome configure(const Service& service) {
    if (auto done = service.set_description(kDescription); !done) {
        return api_failure("could not set the service description", done.error());
    }
    platform::FailureActions actions;
    actions.reset_period_s = 86400;
    actions.actions.assign(3, platform::ScAction{platform::ScActionType::Restart, 5000});
    if (auto done = service.set_failure_actions(actions); !done) {
        return api_failure("could not set the service to restart after a failure", done.error());
    }
    if (auto done = service.set_failure_actions_flag(true); !done) {
        return api_failure("could not set the service to restart after an unexpected exit", done.error());
    }
    auto descriptor = platform::convert_security_descriptor(kServiceDacl);
    if (!descriptor) return api_failure("could not prepare the service permissions", descriptor.error());
    if (auto done = service.set_dacl(*descriptor); !done) {
        return api_failure("could not let signed-in users start the service", done.error());
    }
    return {};
}

}  // namespace

Outcome install_service() {
    auto manager = ServiceManager::open(true);
    if (!manager) {
        return std::unexpected(fmt::format("the service manager refused (error {}): run as administrator", manager.error()));
    }
    auto installed = installed_exe_path();
    if (!installed) return std::unexpected(installed.error());
    stop_existing(*manager);
    auto running = platform::current_executable();
    if (!running) return std::unexpected(running.error().chain_text());
    const fs::path folder = installed->parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        if (fs::create_directories(folder, ec) && !ec) fs::permissions(folder, fs::perms(0755), ec);
        if (ec) return file_failure(folder, ec);
        // The service admits what this folder lists, so no one but the system may change it.
        if (!protected_from_other_users(folder)) {
            return std::unexpected(fmt::format("{}: other users can change this folder", folder.string()));
        }
    }
    if (!paths_equal(running->string(), installed->string())) {
        if (auto copied = copy_executable(*running, *installed); !copied) return copied;
        if (auto listed = list_host_beside(*running, folder / kHostsFileName); !listed) return listed;
    }
    auto service = create_or_update(*manager, *installed);
    if (!service) return std::unexpected(service.error());
    if (auto configured = configure(*service); !configured) return configured;
    if (auto started = service->start(); !started && started.error() != platform::kErrorServiceAlreadyRunning) {
        return api_failure("could not start the service", started.error());
    }
    return write_file(folder / "version.txt", kVersion);
}

Outcome uninstall_service() {
    auto manager = ServiceManager::open(true);
    if (!manager) {
        return std::unexpected(fmt::format("the service manager refused (error {}): run as administrator", manager.error()));
    }
    if (auto service = manager->open_service(kServiceName, true)) {
        stop_and_wait(*service);
        (void)service->remove();
    }
    auto installed = installed_exe_path();
    if (!installed) return std::unexpected(installed.error());
    const fs::path folder = installed->parent_path();
    std::error_code ec;
    fs::remove(folder / kHostsFileName, ec);
    fs::remove(folder / "version.txt", ec);
    if (!fs::exists(fs::symlink_status(*installed, ec))) return {};
    auto running = platform::current_executable();
    if (running && paths_equal(running->string(), installed->string())) return {};
    fs::remove(*installed, ec);
    fs::remove(folder, ec);
    return {};
}

}  // namespace quillmarsh::priority
