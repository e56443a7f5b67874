#include "shell/web_view.hpp"

#include "quillmarsh/url/url.hpp"

namespace quillmarsh::viewer::shell {

std::optional<PageAddress> page_url_and_origin(std::string_view configured) {
    auto parsed = url::parse(configured);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host) return std::nullopt;
    std::string origin = parsed->scheme + "://" + *parsed->host;
    if (parsed->port) origin += ":" + std::to_string(*parsed->port);
    return PageAddress{parsed->text(), std::move(origin)};
}

}  // namespace quillmarsh::viewer::shell
