#pragma once

// The local backend's development keys: files in tools/local-backend/development-keys whose public
// halves are the programs' default trust anchors. They sign for the local backend and nothing else.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmarsh::local_backend {

std::filesystem::path development_keys_folder();
// The text of one file of that folder; a missing or unreadable file ends the process with its name,
// since nothing the backend signs could be checked without it.
std::string development_key_text(std::string_view name);
// A 32-byte Ed25519 seed kept as one line of base64.
std::array<std::uint8_t, 32> development_seed(std::string_view name);

}  // namespace quillmarsh::local_backend
