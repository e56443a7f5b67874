#include "glass_host.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/signed_in_viewer.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
namespace ts = test_support;

constexpr std::uint16_t kShippedBackendPort = 47443;

}  // namespace

Result<std::unique_ptr<GlassHost>> GlassHost::start() {
    // Before any thread starts: the host gathers no loopback candidates.
    if (auto isolated = ts::enter_private_network(); !isolated) return fail(isolated.error().context("no private network"));
    std::unique_ptr<GlassHost> g(new GlassHost());
    // No interface page: its bar over the picture would hide the bar code.
    auto backend = local_backend::LocalBackend::start(
        {.port = kShippedBackendPort, .development_authority = true, .native_ui_folder = g->no_page_.path()});
    if (!backend) return fail(backend.error().context("the backend did not start"));
    g->backend_ = std::move(*backend);
    g->stage_log_ = g->events_.path() / "stages.log";
    auto stun = ts::StunResponder::start("127.0.0.1:0");
    if (!stun) return fail(stun.error().context("no STUN responder"));
    g->stun_ = std::move(*stun);
    if (auto signed_in = ts::sign_in_viewer(*g->backend_, g->folder_.path()); !signed_in) {
        return fail(signed_in.error().context("no sign-in"));
    }
    ::setenv("QUILLMARSH_DISABLE_HEVC", "1", 1);
    ::setenv("QUILLMARSH_STUN_URLS", g->stun_->url().c_str(), 1);
    auto environment = ts::host_environment(*g->backend_, g->folder_.path() / "host", g->events_.path(), g->stun_->url());
    environment["QUILLMARSH_SYNTHETIC"] = "1";
    environment["QUILLMARSH_DISABLE_PORT_MAPPING"] = "";
    environment["QUILLMARSH_PROBE_STUN_SERVERS"] = "";
    environment["QUILLMARSH_STAGE_LOG"] = g->stage_log_.string();
    auto device = ts::pair_host(QUILLMARSH_HOST_PROGRAM, *g->backend_, environment);
    if (!device) return fail(device.error().context("the host did not pair"));
    g->device_id_ = device->id;
    g->host_.emplace(QUILLMARSH_HOST_PROGRAM, std::vector<std::string>{"run", "--background"}, ts::environment_entries(environment));
    const std::string channel = "realtime:" + device->signaling_channel;
    if (!ts::eventually([&] { return g->backend_->realtime()->hub().subscribers(channel) == 1u; }, 15s)) {
        return fail("the host did not join its channel");
    }
    auto link = ts::dashboard_connect_link(*g->backend_, device->id);
    if (!link) return fail(link.error().context("no connect link"));
    g->link_ = std::move(*link);
    return g;
}

std::string GlassHost::client_log() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path(), error)) {
        if (entry.path().filename() != "client.log") continue;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return "(no client.log)";
}

void GlassHost::stop() {
    if (!host_) return;
    if (!ts::eventually([&] { return ts::set_host_stop_event(events_.path()); }, 5s)) host_->kill();
    host_->wait();
    host_.reset();
}

GlassHost::~GlassHost() { stop(); }
