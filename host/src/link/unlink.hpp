#pragma once

// `unlink`: ask the backend to remove this computer from the account, then forget the pairing here.

#include <optional>
#include <string>

#include "link/api.hpp"
#include "startup/cli.hpp"
#include "config/config.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::unlink {

struct UnlinkResult {
    bool removed_from_account = false;
    // Only when the computer was paired and the backend did not remove it.
    std::optional<std::string> error;
};

// Whether an answer to the unlink request says the backend removed the computer.
bool removed_by(const Result<http::Answer>& answer);

// Backend failures only leave removed_from_account false; only forgetting the pairing here can fail.
runtime::awaitable<Result<UnlinkResult>> unlink_computer(config::Config& config, api::Environment environment = {});

json::Value unlink_json(const UnlinkResult& result);
std::string unlink_text(const UnlinkResult& result);

// The command: unlink_computer, then its line in text or --json form.
runtime::awaitable<Result<void>> run_unlink(config::Config& config, cli::Unlink command);

}  // namespace quillmarsh::host::unlink
