#include "shell/make_window_shell.hpp"

#include "bridge/window_capabilities.hpp"

namespace quillmarsh::viewer::shell {

WindowShellParts make_window_shell(runtime::Runtime& runtime, ports::SessionHandle& handle, WindowOps& ops, ShellConfig config,
                                   ExchangeFor exchange_for) {
    if (const auto& target = handle.target()) {
        if (config.computer_name.empty()) config.computer_name = target->name;
        if (config.computer_key.empty()) config.computer_key = target->device_id;
    }
    config.capabilities = bridge::system_window_capabilities();
    WindowShellParts parts;
    parts.session = std::make_unique<HandleSessionPort>(handle, std::move(exchange_for));
    parts.state = ShellState::create(runtime, *parts.session, std::move(config));
    parts.shell = std::make_unique<WindowShell>(parts.state, ops);
    return parts;
}

}  // namespace quillmarsh::viewer::shell
