#pragma once

// "muted-outputs.json" beside host.log: the outputs the host muted and has not given back yet, so
// they get their sound back after the host ended without cleaning up.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::host::audio {

struct Muted {
    bool before = false;                     // its mute switch was on already when the host muted it
    std::optional<std::uint64_t> away_since; // Unix seconds since when it has been unavailable

    bool operator==(const Muted&) const = default;
};

using SavedOutputs = std::map<std::string, Muted>;

// Any fault in the text gives the empty map.
SavedOutputs load_muted_outputs(std::string_view text);
// The compact written form; nothing for an empty map (the file is removed instead).
std::optional<std::string> save_muted_outputs(const SavedOutputs& saved);

// None when the configuration folder cannot be determined.
std::optional<std::filesystem::path> muted_outputs_path();
SavedOutputs read_muted_outputs(const std::optional<std::filesystem::path>& path);
// Replaces the file whole, or removes it; failures are left for the next change to mend.
void persist_muted_outputs(const std::optional<std::filesystem::path>& path, const SavedOutputs& saved);

}  // namespace quillmarsh::host::audio
