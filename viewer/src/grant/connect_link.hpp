#pragma once

#include <string>
#include <string_view>

#include "grant/session_grant.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/url/url.hpp"

namespace quillmarsh::viewer::grant {

// quillmarsh://connect?device=…&name=…&channel=…&session=…&ticket=…&key=…&rt=…&anon=…[&platform=…][&ice=…]
std::string write_connect_link(const SessionGrant& grant);
Result<SessionGrant> parse_connect_link(std::string_view text);
// The first pair whose decoded key is `key`, or "link is missing `key`".
Result<std::string> link_query_value(const url::Url& link, std::string_view key);

}  // namespace quillmarsh::viewer::grant
