#pragma once

// The viewer's account for tests that start quillmarsh-client, or a program on the viewer's
// account code, against the local backend of the test's own process.

#include <filesystem>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"

namespace quillmarsh::test_support {

// Points this process, and every program it starts from now on, at `backend` with `home` as the
// home folder (its data and configuration under it).
void point_viewer_at(const local_backend::LocalBackend& backend, const std::filesystem::path& home);
// Points the viewer at `backend` as above, then signs it in as its browser page would and stores the
// token where the viewer looks.
Result<void> sign_in_viewer(local_backend::LocalBackend& backend, const std::filesystem::path& home);

// A connect link for `device_id` from the backend's dashboard stand-in.
Result<std::string> dashboard_connect_link(const local_backend::LocalBackend& backend, std::string_view device_id);

}  // namespace quillmarsh::test_support
