#pragma once

// The public STUN services a program's sessions use: a setting, so that tests keep to their network.

#include <string>
#include <vector>

namespace quillmarsh::rtc::ice {

// QUILLMARSH_STUN_URLS (comma-separated; empty for none), else two public services.
std::vector<std::string> stun_urls_from_environment();

}  // namespace quillmarsh::rtc::ice
