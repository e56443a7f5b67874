#pragma once

// One fetch from the update server: our own redirect following, every hop checked.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "link/http_get.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "update/update_url.hpp"

namespace quillmarsh::host::update {

inline constexpr std::chrono::seconds kManifestRequestLimit{15};
inline constexpr std::chrono::seconds kInstallerRequestLimit{60};
inline constexpr int kMaxRedirects = 5;

struct UpdateEndpoint {
    UpdateBase base;
    http::GetOptions client;
};

std::optional<UpdateEndpoint> update_endpoint(std::string_view backend_origin);

// A 100-299 answer with its body unread, or none for any failure (a refused hop, a time limit of
// `request_limit` per request, a transport error, too many redirects, an error status).
runtime::awaitable<std::optional<http::StreamedAnswer>> fetch_update_url(std::chrono::milliseconds request_limit,
                                                                         const UpdateEndpoint& endpoint,
                                                                         std::string path);

}  // namespace quillmarsh::host::update
