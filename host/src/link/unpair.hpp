#pragma once

#include "config/config.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::unpair {

// Forgets the pairing on this computer only; the account keeps listing it.
Result<void> run_unpair(config::Config& config);

}  // namespace quillmarsh::host::unpair
