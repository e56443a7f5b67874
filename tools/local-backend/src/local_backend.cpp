#include "quillmarsh/local_backend/local_backend.hpp"

#include <cstdlib>
#include <fstream>

#include "https_server.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/local_backend/router.hpp"
#include "quillmarsh/local_backend/test_authority.hpp"
#include "routes.hpp"

namespace quillmarsh::local_backend {
namespace {

constexpr std::string_view kTestPrefix = "/_test/";
constexpr std::string_view kAnonKey = "local-anon-key";

Result<std::filesystem::path> make_temporary_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmarsh-local-backend-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fail(Error::from_errno(errno).context("could not make a temporary folder"));
    return std::filesystem::path(pattern);
}

Result<void> write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return fail(fmt::format("could not write {}", path.string()));
    return {};
}

}  // namespace

struct LocalBackend::Impl {
    Options options;
    TestAuthority authority;
    std::filesystem::path ca_path;
    std::optional<std::filesystem::path> owned_folder;
    BackendState state;
    Faults faults;
    Releases releases;
    Router router;
    mutable std::mutex requests_mutex;
    std::vector<Request> requests;
    std::unique_ptr<HttpsServer> server;
    std::unique_ptr<RealtimeServer> realtime;

    ~Impl() {
        if (server) server->stop();
        if (realtime) realtime->stop();
        if (owned_folder) {
            std::error_code ignored;
            std::filesystem::remove_all(*owned_folder, ignored);
        }
    }

    Response handle(Request request) {
        if (request.path().starts_with(kTestPrefix)) return router.handle(request);
        {
            std::lock_guard lock(requests_mutex);
            requests.push_back(request);
        }
        if (auto fault = faults.find(std::string(request.path()))) {
            // A request that a redirect fault led back has arrived.
            if (fault->kind != Fault::Kind::Redirect || !request.query_value("arrived")) return fault->response();
        }
        return router.handle(request);
    }
};

LocalBackend::LocalBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LocalBackend::~LocalBackend() = default;

Result<std::unique_ptr<LocalBackend>> LocalBackend::start(Options options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    auto authority = impl->options.development_authority ? development_authority() : make_test_authority();
    if (!authority) return fail(std::move(authority.error()).context("could not make the test certificate authority"));
    impl->authority = std::move(*authority);

    if (impl->options.ca_path) {
        impl->ca_path = *impl->options.ca_path;
    } else {
        auto folder = make_temporary_folder();
        if (!folder) return fail(folder.error());
        impl->owned_folder = *folder;
        impl->ca_path = *folder / "ca.pem";
    }
    if (auto written = write_text(impl->ca_path, impl->authority.ca_pem); !written) return fail(written.error());

    add_agent_routes(impl->router, impl->state);
    add_link_page_routes(impl->router, impl->state);
    add_app_routes(impl->router, impl->state);
    add_test_routes(impl->router, impl->state, impl->faults);
    add_release_routes(impl->router, impl->releases);
    add_native_ui_routes(impl->router, impl->options.native_ui_folder);

    Impl* raw = impl.get();
    auto server = HttpsServer::start(impl->options.address, impl->options.port, impl->authority,
                                     [raw](Request request) { return raw->handle(std::move(request)); });
    if (!server) return fail(std::move(server.error()).context("could not start the local backend"));
    impl->server = std::move(*server);
    if (impl->options.realtime) {
        auto realtime = RealtimeServer::start({.address = impl->options.address,
                                               .certificate_pem = impl->authority.server_certificate_pem,
                                               .key_pem = impl->authority.server_key_pem,
                                               .anon_key = std::string(kAnonKey)});
        if (!realtime) return fail(std::move(realtime.error()).context("could not start the realtime channel"));
        impl->realtime = std::move(*realtime);
        impl->state.set_realtime(RealtimeSettings{impl->realtime->url(), std::string(kAnonKey)});
    }
    return std::unique_ptr<LocalBackend>(new LocalBackend(std::move(impl)));
}

std::uint16_t LocalBackend::port() const { return impl_->server->port(); }

std::string LocalBackend::origin() const { return fmt::format("https://{}:{}", impl_->options.address, port()); }

const std::filesystem::path& LocalBackend::ca_path() const { return impl_->ca_path; }

const std::string& LocalBackend::ca_pem() const { return impl_->authority.ca_pem; }

BackendState& LocalBackend::state() { return impl_->state; }

Faults& LocalBackend::faults() { return impl_->faults; }

Releases& LocalBackend::releases() { return impl_->releases; }

std::vector<Request> LocalBackend::requests() const {
    std::lock_guard lock(impl_->requests_mutex);
    return impl_->requests;
}

RealtimeServer* LocalBackend::realtime() { return impl_->realtime.get(); }

void LocalBackend::stop() {
    impl_->server->stop();
    if (impl_->realtime) impl_->realtime->stop();
}

}  // namespace quillmarsh::local_backend
