// The peer connection on real sockets: one task of the runtime drives its core over them.
#include "connection.hpp"
#include "quillmarsh/rtc/ice/driver.hpp"
#include "quillmarsh/rtc/ice/servers.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

// Not joined: a connection may outlive its runtime, a handle to the runtime's task may not.
runtime::awaitable<void> drive(std::shared_ptr<ConnectionState> state, std::shared_ptr<ice::Driver> driver) {
    PublishingEndpoint endpoint(*state);
    co_await driver->run(endpoint, state->mutex, state->wake);
    state->runner_done.notify_one();
}

// Each name is looked up on its own, after the connection exists: a name that never answers holds
// back neither the other servers nor the offer, and what a name gives is gathered from when it comes.
runtime::awaitable<void> look_up(std::weak_ptr<ConnectionState> weak, ice::ServerName name) {
    // A named job, moved in: GCC 12 frees a capturing lambda made inside the co_await expression twice.
    auto job = [name] { return ice::resolve_server_name(name); };
    auto resolved = co_await runtime::blocking(std::move(job));
    auto state = weak.lock();
    if (!state) co_return;
    {
        std::lock_guard lock(state->mutex);
        state->core.add_ice_servers(resolved, runtime::now());
        state->publish();
    }
    state->wake.notify_one();
}

}  // namespace

runtime::awaitable<Result<std::shared_ptr<PeerConnection>>> create_peer_connection(PeerConnectionParts parts) {
    for (const auto& server : parts.configuration.ice_servers) {
        if (auto ok = validate_ice_server(server); !ok) co_return fail(std::move(ok.error()).context("could not create the peer connection"));
    }
    auto servers = ice::plan_ice_servers(parts.configuration.ice_servers);
    if (!servers) co_return fail(std::move(servers.error()).context("could not create the peer connection"));
    auto certificate = dtls::Certificate::generate();
    if (!certificate) co_return fail(std::move(certificate.error()).context("could not create the peer connection"));

    ice::DriverConfig config;
    std::vector<std::string> bind;
    for (const auto& text : parts.settings.bind_addresses) bind.push_back(text.empty() ? "0.0.0.0:0" : text);
    auto addresses = net::parse_bind_list(bind);
    if (!addresses) co_return fail(std::move(addresses.error()).context("could not create the peer connection"));
    config.bind = std::move(*addresses);
    config.wrapper = parts.settings.socket_wrapper;
    config.resolve_mdns = parts.settings.mdns_mode != MdnsMode::Disabled;
    auto driver = co_await ice::Driver::bind(std::move(config));
    if (!driver) co_return fail(std::move(driver.error()).context("could not create the peer connection"));

    PeerConnectionCore::Sockets sockets{(*driver)->local_sockets(), (*driver)->mdns_socket()};
    auto connection = make_connection(std::move(parts), std::move(servers->known), std::move(*certificate), std::move(sockets),
                                      runtime::Notify{});
    connection.state->core.expect_ice_servers(servers->names.size());
    runtime::spawn(drive(connection.state, std::move(*driver)));
    for (auto& name : servers->names) runtime::spawn(look_up(connection.state, std::move(name)));
    co_return std::move(connection.pc);
}

}  // namespace quillmarsh::rtc::peer_connection
