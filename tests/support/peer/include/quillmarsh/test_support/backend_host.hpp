#pragma once

// quillmarsh-host as a process against the local backend of the test's own process: the
// environment that points it there, its pairing, and its stop event.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/local_backend/backend_state.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::test_support {

// Variables set on top of the test's environment; nullopt removes one.
using HostEnvironment = std::map<std::string, std::optional<std::string>>;

// The configuration folder, the backend's authority and ticket key, a private folder for the stop
// event and a free single-instance port. Sessions ask `stun_url` for server-reflexive candidates
// (by default a port where nothing answers, so they gather none).
HostEnvironment host_environment(const local_backend::LocalBackend& backend, const std::filesystem::path& config_dir,
                                 const std::filesystem::path& events_dir, std::string stun_url = "stun:127.0.0.1:9");

// NAME=value entries, and NAME alone for a removed one, as ChildProcess and run_program take them.
std::vector<std::string> environment_entries(const HostEnvironment& environment);

// `quillmarsh-host pair {code} --json` with a code the backend issued: the device it paired.
Result<local_backend::Device> pair_host(const std::filesystem::path& program, local_backend::LocalBackend& backend,
                                        const HostEnvironment& environment);

// Sets the stop event of every running host whose events are in `events_dir`, found by the name's
// beginning since its pid is the child's; false when no host made one (yet).
bool set_host_stop_event(const std::filesystem::path& events_dir);

// A loopback TCP port that was free a moment ago.
std::uint16_t free_tcp_port();

using quillmarsh::testing::eventually;

}  // namespace quillmarsh::test_support
