#pragma once

#include <expected>
#include <string_view>

#include "link/api.hpp"
#include "config/config.hpp"

namespace quillmarsh::host::pairing {

// Paired: the accepted answer (its e-mail none when blank), already stored; or why not.
using PairOutcome = std::expected<api::PairResponse, api::PairError>;

api::PairError invalid_code_error();
api::PairError unknown_code_error();

// Checks the typed code, exchanges it at /api/agent/pair and stores the pairing. Before the
// answer is accepted nothing of `config` or of the files changes.
runtime::awaitable<PairOutcome> pair_with_code(config::Config& config, std::string code,
                                               api::Environment environment = {});

}  // namespace quillmarsh::host::pairing
