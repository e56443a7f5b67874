#pragma once

// What every glass-to-glass run stands on: a private network, the local backend where the shipped
// build looks for it, a signed-in viewer's folder, and quillmarsh-host running on its synthetic 1080p60
// source with its stage log on, waiting for a viewer at `link`.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

class GlassHost {
public:
    // The reason as an error when any step fails.
    static quillmarsh::Result<std::unique_ptr<GlassHost>> start();
    ~GlassHost();

    const std::string& link() const { return link_; }
    const std::string& device_id() const { return device_id_; }
    const std::filesystem::path& stage_log() const { return stage_log_; }
    // The viewer's log so far (its programs log under the same home), for a run that failed.
    std::string client_log() const;
    // Asks the host to stop and waits for it.
    void stop();

private:
    GlassHost() = default;
    quillmarsh::testing::TempDir folder_, events_, no_page_;
    std::unique_ptr<quillmarsh::local_backend::LocalBackend> backend_;
    std::unique_ptr<quillmarsh::test_support::StunResponder> stun_;
    std::optional<quillmarsh::test_support::ChildProcess> host_;
    std::filesystem::path stage_log_;
    std::string device_id_, link_;
};
