#include "update/update_failure.hpp"

#include <fmt/format.h>

namespace quillmarsh::host::update {

UpdateFailure check_failure(std::string_view reason) { return {std::string(kCheckMessage), std::string(reason)}; }

UpdateFailure failure_for_reason(std::string_view reason) {
    std::string_view message = reason == "verification" ? kVerificationMessage
                               : reason == "none"       ? kUpToDateMessage
                                                        : kDownloadMessage;
    return {std::string(message), std::string(reason)};
}

UpdateFailure disk_failure(std::string_view text) { return {fmt::format("Could not save the update: {}.", text), "disk"}; }

UpdateFailure disk_failure(const Error& error) { return disk_failure(error.chain_text()); }

}  // namespace quillmarsh::host::update
