#pragma once

// `update download`: stream the stored entry's installer into the updates folder, checked all the way.

#include <filesystem>
#include <functional>
#include <string>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "update/release_entry.hpp"
#include "update/update_failure.hpp"

namespace quillmarsh::host::update {

struct DownloadInputs {
    std::string backend_origin;
    std::string platform;
    bool packaged = false;
    bool json = false;
    TrustAnchor anchor;
    // Where progress lines go under `json`.
    std::function<void(const json::Value&)> print;
};

runtime::awaitable<UpdateResult> run_update(DownloadInputs inputs);
runtime::awaitable<UpdateResult> run_update_in(DownloadInputs inputs, std::filesystem::path config_folder);

}  // namespace quillmarsh::host::update
