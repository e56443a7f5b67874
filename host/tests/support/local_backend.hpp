#pragma once

#include <chrono>
#include <memory>

#include "http_client.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"

namespace quillmarsh::host::testing {

// The local backend, run in this process on a loopback port.
std::unique_ptr<local_backend::LocalBackend> start_local_backend(local_backend::Options options = {});

// Client options that trust the backend's test authority, with a short limit so stalls end fast.
http::Options trusting(const local_backend::LocalBackend& backend,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// A loopback address where nothing listens.
std::string closed_origin();

}  // namespace quillmarsh::host::testing
