#include "startup/services.hpp"

#include "agent/agent_signaling.hpp"
#include "agent/agent_stop.hpp"
#include "audio/muted_outputs_thread.hpp"
#include "config/config_account.hpp"
#include "display/host_displays.hpp"
#include "link/api.hpp"
#include "port_mapping/router_port_mapping.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "quillmarsh/ice_interfaces/ice_interfaces.hpp"
#include "quillmarsh/platform/controller_bus.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/platform/process_memory.hpp"
#include "quillmarsh/rtc/ice/stun_setting.hpp"
#include "session/loss_protection.hpp"
#include "session/session_factory.hpp"
#include "startup/memory.hpp"

namespace quillmarsh::host::startup {
namespace {

namespace pc = rtc::peer_connection;
inline constexpr log::Target kInterfacesLog{"quillmarsh_host::ice_interfaces"};

// By value: the request outlives the sender that started it.
runtime::awaitable<Result<heartbeat::PostAnswer>> post_json(api::ApiClient client, std::string path, std::string body,
                                                            std::string token) {
    auto request = client.post_text(std::move(path), std::move(body), std::move(token));
    auto answer = co_await std::move(request);
    if (!answer) co_return fail(std::move(answer.error()));
    co_return heartbeat::PostAnswer{answer->status, std::move(answer->body)};
}

// The stack, this machine's addresses and ports, the settings.
session::SessionServices session_services(ports::Displays& displays) {
    return session::SessionServices{
        .create_peer = [](pc::PeerConnectionParts parts) { return pc::create_peer_connection(std::move(parts)); },
        .port_state = &port_mapping::port_mapping_state(),
        .port_probes = session::HostPortProbes::system(),
        .bind_addresses = [] { return ice_interfaces::filter_ice_interfaces(kInterfacesLog); },
        .stun_urls = rtc::ice::stun_urls_from_environment(),
        .loss_protection = session::host_loss_protection,
        .switches = session::SessionSwitches::from_environment,
        .displays = &displays,
        .controllers_available = [] { return platform::controller_bus_available(); },
        .packaged = [] { return platform::has_package_identity(); },
    };
}

}  // namespace

agent::AgentServices real_services() {
    return agent::AgentServices{
        .start_signaling = agent::start_real_signaling,
        .sessions = session::session_factory(session_services(display::host_displays())),
        .spawn_input = [] { return input::spawn_input_thread(); },
        .outputs = audio::output_mute(),
        .port_mapping = port_mapping::router_port_mapping(),
        .backend = [](const std::string& api_base) -> Result<heartbeat::HeartbeatSender> {
            auto client = api::ApiClient::create(api_base);
            if (!client) return fail(std::move(client.error()));
            return heartbeat::heartbeat_sender([client = std::move(*client)](std::string path, std::string body,
                                                                              std::string token) {
                return post_json(client, std::move(path), std::move(body), std::move(token));
            });
        },
        .private_memory = [] { return platform::private_memory_bytes(); },
        .restart_for_memory = [](const std::vector<std::string>& arguments) { memory::restart_for_memory(arguments); },
        .wall_ms = [] { return unix_time_ms(); },
        .interrupted = agent::console_interrupt(),
        .load_account = [](std::string_view device_id) { return config::load_account_file(device_id); },
        .save_account = [](std::string_view device_id, std::string_view email) {
            return config::save_account(device_id, email);
        },
        .packaged = [] { return platform::has_package_identity(); },
    };
}

}  // namespace quillmarsh::host::startup
