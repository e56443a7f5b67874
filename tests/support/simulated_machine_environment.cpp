#include "quillmarsh/test_support/simulated_machine_environment.hpp"

#include <signal.h>

#include <cstdlib>

#include "quillmarsh/platform/service_control.hpp"

namespace quillmarsh::test_support {
namespace {

constexpr const char* kVariables[] = {"QUILLMARSH_MACHINE_DIR", "QUILLMARSH_PIPE_DIR", "QUILLMARSH_PROGRAM_FILES"};

}  // namespace

SimulatedMachineEnvironment::SimulatedMachineEnvironment() {
    std::filesystem::create_directories(program_files());
    for (const auto& entry : environment()) {
        auto eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
}

SimulatedMachineEnvironment::~SimulatedMachineEnvironment() {
    end_service("QuillmarshPriority");
    for (const char* variable : kVariables) ::unsetenv(variable);
}

std::vector<std::string> SimulatedMachineEnvironment::environment() const {
    return {"QUILLMARSH_MACHINE_DIR=" + (dir_.path() / "machine").string(),
            "QUILLMARSH_PIPE_DIR=" + (dir_.path() / "pipes").string(),
            "QUILLMARSH_PROGRAM_FILES=" + program_files().string()};
}

void SimulatedMachineEnvironment::end_service(const std::string& name) const {
    if (int pid = platform::simulated_machine::service_process_id(name); pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace quillmarsh::test_support
