#include "link/unpair.hpp"

#include "config/config_store.hpp"
#include "startup/output.hpp"

namespace quillmarsh::host::unpair {

Result<void> run_unpair(config::Config& config) {
    if (auto cleared = config::clear_pairing(config); !cleared) return cleared;
    output::print_line("Pairing removed.");
    return {};
}

}  // namespace quillmarsh::host::unpair
