#pragma once

// A private simulated machine for one test: its own service table and machine store, pipe folder
// and program folder, all in a fresh temporary folder, set in this process's environment and
// handed to the programs the test starts. Services the table started are ended with it.

#include <filesystem>
#include <string>
#include <vector>

#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::test_support {

class SimulatedMachineEnvironment {
public:
    SimulatedMachineEnvironment();
    ~SimulatedMachineEnvironment();
    SimulatedMachineEnvironment(const SimulatedMachineEnvironment&) = delete;
    SimulatedMachineEnvironment& operator=(const SimulatedMachineEnvironment&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path program_files() const { return dir_.path() / "opt"; }
    // NAME=value entries for child processes (they also inherit this process's environment).
    std::vector<std::string> environment() const;
    // Ends the process of service `name`, if the table has one running.
    void end_service(const std::string& name) const;

private:
    testing::TempDir dir_;
};

}  // namespace quillmarsh::test_support
