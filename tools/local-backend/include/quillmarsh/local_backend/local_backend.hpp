#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/local_backend/backend_state.hpp"
#include "quillmarsh/local_backend/faults.hpp"
#include "quillmarsh/local_backend/http_types.hpp"
#include "quillmarsh/local_backend/releases.hpp"

namespace quillmarsh::local_backend {

class RealtimeServer;

struct Options {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port
    // Where the test authority's certificate goes; without it, a fresh temporary folder.
    std::optional<std::filesystem::path> ca_path;
    // Serve with the development authority instead of a fresh one.
    bool development_authority = false;
    // Answer pairings with realtime details pointing at this server (the default), or with none.
    bool realtime = true;
    // The session interface page served at /native-ui.
    std::filesystem::path native_ui_folder = QUILLMARSH_NATIVE_UI_FOLDER;
};

// The local stand-in of the backend: HTTPS on loopback with its own certificate authority, the
// agent API, the browser's link page and test switches under /_test/. It runs on its own thread
// from start until it is stopped or destroyed.
class LocalBackend {
public:
    static Result<std::unique_ptr<LocalBackend>> start(Options options = {});
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:PORT", the API base the host is given.
    std::string origin() const;
    const std::filesystem::path& ca_path() const;
    const std::string& ca_pem() const;

    BackendState& state();
    Faults& faults();
    Releases& releases();
    // The realtime channel on its own port; none when started without realtime.
    RealtimeServer* realtime();
    // Every request that reached the server, oldest first (test switches left out).
    std::vector<Request> requests() const;
    void stop();

private:
    struct Impl;
    explicit LocalBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh::local_backend
