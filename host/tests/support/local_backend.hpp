#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "link/api.hpp"
#include "config/config.hpp"
#include "config/config_paths.hpp"
#include "quillmarsh/http/client.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/host_process.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::testing {

// The local backend, run in this process on a loopback port.
std::unique_ptr<local_backend::LocalBackend> start_local_backend(local_backend::Options options = {});

// Client options that trust the backend's test authority, with a short limit so stalls end fast.
http::Options trusting(const local_backend::LocalBackend& backend,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// A loopback address where nothing listens.
std::string closed_origin();

// A configuration folder of its own, the local backend, and a configuration pointed at it.
class AccountTest : public ::testing::Test {
protected:
    quillmarsh::testing::TempDir folder;
    ScopedEnv config_dir{config::kConfigDirVariable, folder.path().string()};
    std::unique_ptr<local_backend::LocalBackend> backend = start_local_backend();
    config::Config config = configured_for(*backend);

    static config::Config configured_for(const local_backend::LocalBackend& backend);
    api::Environment environment(std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;

    template <class T>
    T run(runtime::awaitable<T> task) {
        runtime::Runtime runtime({.worker_threads = 0});
        return runtime.block_on(std::move(task));
    }

    // The quillmarsh-host program run in this configuration folder against the backend, trusting its authority.
    ProcessResult host(const std::vector<std::string>& args, std::string stdin_text = "") const;

    // A file of the configuration folder, none when it does not exist.
    std::optional<std::string> file(const std::string& name) const;
    void write(const std::string& name, std::string_view text) const;
};

}  // namespace quillmarsh::host::testing
