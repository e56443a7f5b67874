#include "update/autostart_command.hpp"

#include <fmt/format.h>

#include "startup/output.hpp"
#include "update/autostart.hpp"

namespace quillmarsh::host::update {
namespace {

Result<void> print_message(Result<std::string> message) {
    if (!message) return fail(std::move(message.error()));
    output::print_line(*message);
    return {};
}

}  // namespace

Result<void> run_autostart_command(const cli::Autostart& command) {
    struct Arms {
        Result<void> operator()(const cli::AutostartEnable&) const { return print_message(autostart_enable()); }
        Result<void> operator()(const cli::AutostartDisable&) const { return print_message(autostart_disable()); }
        Result<void> operator()(const cli::AutostartStatus&) const {
            output::print_line(fmt::format("autostart is {}", autostart_status() ? "enabled" : "disabled"));
            return {};
        }
    };
    return std::visit(Arms{}, command.action);
}

}  // namespace quillmarsh::host::update
