#pragma once

// `pair CODE`: pairs with the code and reports it in text or as one JSON line.

#include <optional>
#include <string>

#include "startup/cli.hpp"
#include "config/config.hpp"
#include "link/pairing.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::pairing {

// {"accountEmail":…,"deviceName":…,"ok":true}
json::Value paired_json(const api::PairResponse& paired);
// The text lines after a pairing, `config_path` being where it was saved.
std::string paired_text(const api::PairResponse& paired, const std::string& config_path, bool agent_follows);

// A --json failure is printed and ends the process with exit code 1; a text-mode failure is the
// command's error.
runtime::awaitable<Result<void>> run_pair(config::Config& config, cli::Pair command);

}  // namespace quillmarsh::host::pairing
