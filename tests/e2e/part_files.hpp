#pragma once

// The partial files a copy writes before its file is whole, and waiting on a copy by its progress
// rather than by a time: a loaded machine copies slowly, a stalled copy does not move at all.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "session_window_client.hpp"

namespace quillmarsh::test_support {

// A partial file: named ".part", or in the host's ".part" staging folder.
inline bool is_part_file(const std::filesystem::path& path) {
    return path.string().ends_with(".part") || path.parent_path().filename() == ".part";
}

// No partial file is left below `folder`.
inline bool no_part_files(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && is_part_file(entry.path())) return false;
    }
    return true;
}

// Bytes in every partial file below `folder` (none while it does not exist): how far the copies are.
inline std::uintmax_t bytes_in_part_files(const std::filesystem::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (is_part_file(entry.path()) && entry.is_regular_file(error)) bytes += entry.file_size(error);
    }
    return bytes;
}

// Whether `done` comes while the copies below `folder` keep moving: false only once no partial file
// has grown for a minute, however slowly a loaded machine copies.
inline bool arrives_while_moving(SessionWindowClient& client, const std::filesystem::path& folder,
                                 const std::function<bool()>& done) {
    for (std::uintmax_t before = bytes_in_part_files(folder);;) {
        if (client.wait_until(done, std::chrono::seconds(60))) return true;
        const std::uintmax_t now = bytes_in_part_files(folder);
        if (now == before) return false;
        before = now;
    }
}

}  // namespace quillmarsh::test_support
