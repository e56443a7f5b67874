#pragma once

// End-to-end tests of quillmarsh-client --headless against the real quillmarsh-host run: on top of
// LiveHostTest, a signed-in viewer account in the test's folder (the client inherits HOME and the
// XDG folders), the host paired and running, connect links for it, and both programs' logs
// (`quillmarsh::headless_viewer_test_support`).

#include <filesystem>
#include <optional>
#include <string>

#include "quillmarsh/local_backend/backend_state.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"

namespace quillmarsh::test_support {

struct HeadlessStats {
    int fps = 0;
    int keyframes = 0;
};
// A statistics line of quillmarsh-client --headless; none for any other line.
std::optional<HeadlessStats> headless_stats(const std::string& line);

class HeadlessViewerTest : public LiveHostTest {
protected:
    std::filesystem::path host_folder() const override { return folder.path() / "host"; }
    void SetUp() override;
    // Whether the set-up stores a signed-in viewer's token; a test that signs in as the user does says no.
    virtual bool viewer_signed_in_at_start() const { return true; }

    // A connect link to the paired host, as the website writes it.
    std::string connect_link() const;
    // The body of the backend's 200 answer to a JSON POST, none for any other outcome.
    std::optional<std::string> post_to_backend(const std::string& path, const std::string& body) const;

    // The client's own folder: its logs and client.json.
    std::filesystem::path client_folder() const;
    std::string client_log() const;
};

}  // namespace quillmarsh::test_support
