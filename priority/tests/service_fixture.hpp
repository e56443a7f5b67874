#pragma once

// The service as a process: a private simulated machine whose service table starts the real
// quillmarsh-priority, with hosts.txt listing the stand-in host.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/simulated_machine_environment.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::priority::testing {

inline const std::filesystem::path kPriorityProgram = QUILLMARSH_PRIORITY_PROGRAM;
inline const std::filesystem::path kTestHost = QUILLMARSH_TEST_HOST;

using quillmarsh::testing::eventually;

class ServiceMachine {
public:
    ServiceMachine();
    ~ServiceMachine();

    std::filesystem::path install_folder() const { return machine_.program_files() / "Quillmarsh"; }
    void write_hosts(const std::string& text) const;
    // Registers the service in the table with the built program and starts it; true once its pipes answer.
    bool start_service() const;
    pid_t service_pid() const;
    // The service's helper processes of `mode` ("secure-input-helper", "secure-screen-helper").
    std::vector<pid_t> helpers(const std::string& mode) const;

    // Locks the session of this test process (the stand-in hosts inherit it) or `session`.
    void lock(bool locked) const;
    void lock_session(std::uint32_t session, bool locked) const;
    // The sign-in screen in front: secure desktop, logonui.exe in the foreground.
    void show_sign_in_screen() const;

    std::unique_ptr<test_support::ChildProcess> host(const std::vector<std::string>& arguments,
                                                     const std::filesystem::path& program = kTestHost) const;
    const test_support::SimulatedMachineEnvironment& machine() const { return machine_; }

private:
    test_support::SimulatedMachineEnvironment machine_;
};

}  // namespace quillmarsh::priority::testing
