#pragma once

// The picture sizes at which the encoder kept up, per codec and frame rate: `encoder-limits.json`
// in the configuration folder, kept in memory under one lock for the whole process.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/records/settings.hpp"

namespace quillmarsh::host::encoder_load {

inline constexpr const char* kLimitsFileName = "encoder-limits.json";
inline constexpr std::uint32_t kLimitsVersion = 2;

// One entry; `recorded` is in Unix seconds and reads as 0 when absent.
using Limit = records::Limit;

struct Limits {
    std::uint32_t version = kLimitsVersion;
    std::vector<Limit> limits;
    friend bool operator==(const Limits&, const Limits&) = default;
};

struct LimitsStore {
    std::mutex mutex;
    Limits limits;
    std::optional<std::filesystem::path> path;  // none: nothing is read or written
};

// The file's path: none without a configuration folder or while the synthetic display is captured.
std::optional<std::filesystem::path> limits_file_path();
// The store as read from `path` (an empty record when the file is missing or does not read).
void load_limits(LimitsStore& store, std::optional<std::filesystem::path> path);
// The process's store, loaded once on first use; every session shares it.
std::shared_ptr<LimitsStore> limits_store();
// Writes the store's record when it has a path: compact, members in record order, private file.
Result<void> save_limits(const LimitsStore& store);

}  // namespace quillmarsh::host::encoder_load

namespace quillmarsh::json {

template <>
struct Record<host::encoder_load::Limits> {
    using C = host::encoder_load::Limits;
    static constexpr std::string_view name = "Limits";
    static constexpr auto members = std::tuple{member("version", &C::version), member("limits", &C::limits)};
};

}  // namespace quillmarsh::json
