#include "update/update_fetch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quillmarsh/runtime/time.hpp"
#include "update/version.hpp"

namespace quillmarsh::host::update {
namespace {

bool printable_location(std::string_view location) {
    return std::all_of(location.begin(), location.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
}

}  // namespace

std::optional<UpdateEndpoint> update_endpoint(std::string_view backend_origin) {
    auto base = update_base(backend_origin);
    if (!base) return std::nullopt;
    UpdateEndpoint endpoint{std::move(*base), {}};
    endpoint.client.user_agent = fmt::format("quillmarsh-host/{}", host_version_text());
    return endpoint;
}

runtime::awaitable<std::optional<http::StreamedAnswer>> fetch_update_url(std::chrono::milliseconds request_limit,
                                                                         const UpdateEndpoint& endpoint,
                                                                         std::string path) {
    auto current = resolve_url(endpoint.base.url, path);
    if (!current) co_return std::nullopt;
    for (int request = 1; request <= kMaxRedirects + 1; ++request) {
        if (!is_allowed_update_url(*current, endpoint.base.plain_http_allowed)) co_return std::nullopt;
        auto get = http::get_streamed(endpoint.client, *current);
        auto answer = co_await runtime::timeout(request_limit, std::move(get));
        if (!answer || !*answer) co_return std::nullopt;
        http::StreamedAnswer response = std::move(**answer);
        if (response.status >= 300 && response.status <= 399) {
            if (request == kMaxRedirects + 1) co_return std::nullopt;
            const std::string* location = response.header("Location");
            if (!location || !printable_location(*location)) co_return std::nullopt;
            current = resolve_url(*current, *location);
            if (!current) co_return std::nullopt;
            continue;
        }
        if (response.status < 100 || response.status >= 400) co_return std::nullopt;
        co_return std::optional<http::StreamedAnswer>(std::move(response));
    }
    co_return std::nullopt;
}

}  // namespace quillmarsh::host::update
