#pragma once

// `update check`: fetch the signed manifest, record its platform entry, say whether it is newer.

#include <cstdint>
#include <filesystem>
#include <string>

#include "quillmarsh/runtime/task.hpp"
#include "update/release_entry.hpp"
#include "update/update_failure.hpp"

namespace quillmarsh::host::update {

inline constexpr std::size_t kMaxManifestBytes = 1'048'576;

struct CheckInputs {
    std::string backend_origin;
    std::string platform;
    bool packaged = false;
    TrustAnchor anchor;
};

runtime::awaitable<UpdateResult> check_for_update(CheckInputs inputs);
// With the folder given, for tests.
runtime::awaitable<UpdateResult> check_for_update_in(CheckInputs inputs, std::filesystem::path config_folder);

}  // namespace quillmarsh::host::update
