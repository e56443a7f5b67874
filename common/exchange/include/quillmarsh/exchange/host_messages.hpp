#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/remote_file.hpp"

// The texts the host writes on the exchange channel, each one compact object with members sorted by name.
namespace quillmarsh::exchange {

std::string greeting_text();
std::string reply_ok_text(std::uint64_t id, json::Value result);
std::string reply_error_text(std::uint64_t id, std::string_view error);
std::string ack_text(std::uint32_t transfer, std::uint64_t offset);
std::string done_text(std::uint32_t transfer, std::string_view sha256);
// No transfer: the refused message was too short to name one.
std::string host_cancel_text(std::optional<std::uint32_t> transfer, std::string_view error);

// A clipboard label ("text:" or "image:" and the content's digest) with the content's size.
struct ClipboardDigest {
    std::string digest;
    std::uint64_t size = 0;
};

// The digest travels only with an empty file list and a size above 0.
std::string clipboard_changed_text(const std::vector<records::RemoteFile>& files,
                                   const std::optional<ClipboardDigest>& digest);

}  // namespace quillmarsh::exchange
