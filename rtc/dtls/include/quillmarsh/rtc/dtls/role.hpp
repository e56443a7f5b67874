#pragma once

namespace quillmarsh::rtc::dtls {

enum class Role { Client, Server };

}  // namespace quillmarsh::rtc::dtls
