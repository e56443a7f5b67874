#include <fmt/format.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/local_backend/releases.hpp"
#include "routes.hpp"

template <>
struct quillmarsh::json::Record<quillmarsh::local_backend::ReleaseOrder> {
    using R = quillmarsh::local_backend::ReleaseOrder;
    static constexpr std::string_view name = "ReleaseOrder";
    static constexpr auto members = std::tuple{
        member("version", &R::version),
        member("platform", &R::platform, kDefaulted),
        member("size", &R::size, kDefaulted),
        member("badSignature", &R::bad_signature, kDefaulted),
        member("bytes", &R::bytes),
    };
};

template <>
struct quillmarsh::json::Record<quillmarsh::local_backend::RedirectOrder> {
    using R = quillmarsh::local_backend::RedirectOrder;
    static constexpr std::string_view name = "RedirectOrder";
    static constexpr auto members = std::tuple{
        member("path", &R::path),
        member("count", &R::count, kDefaulted),
        member("kind", &R::kind, kDefaulted),
    };
};

namespace quillmarsh::local_backend {
namespace {

struct ManifestOrder {
    std::optional<std::string> body;
};

}  // namespace
}  // namespace quillmarsh::local_backend

template <>
struct quillmarsh::json::Record<quillmarsh::local_backend::ManifestOrder> {
    using R = quillmarsh::local_backend::ManifestOrder;
    static constexpr std::string_view name = "ManifestOrder";
    static constexpr auto members = std::tuple{member("body", &R::body)};
};

namespace quillmarsh::local_backend {
namespace {

constexpr std::string_view kHop = "/_test/hop";

Response refused(const Error& error) {
    return Response::json(400, json::to_sorted_text(json::Value(json::Object{{"error", error.chain_text()}})));
}

Response redirect_to(const std::string& location, const std::string& kind) {
    Response response = Response::json(kind == "304" ? 304 : 302, "");
    if (kind == "missing" || kind == "304") return response;
    if (kind == "bad-location") {
        response.headers.emplace_back("Location", location + "\xc3\xa9");
    } else {
        response.headers.emplace_back("Location", location);
    }
    return response;
}

std::string absolute(const Request& request, const std::string& target, const std::string& kind) {
    if (kind != "absolute") return target;
    return fmt::format("https://{}{}", request.header("Host").value_or("127.0.0.1"), target);
}

// The first of `count` redirect answers for `path`; the last one leads back to it with "arrived".
std::optional<Response> redirect_first(const Releases& releases, const Request& request) {
    const std::string path(request.path());
    if (request.query_value("arrived")) return std::nullopt;
    auto order = releases.redirects(path);
    if (!order) return std::nullopt;
    std::string next = order->count == 1 ? path + "?arrived=1"
                                         : fmt::format("{}?left={}&to={}&kind={}", kHop, order->count - 2,
                                                       form_encode(path), order->kind);
    return redirect_to(absolute(request, next, order->kind), order->kind);
}

Response hop(const Request& request) {
    const std::string to = request.query_value("to").value_or("/");
    const std::string kind = request.query_value("kind").value_or("relative");
    const unsigned left = static_cast<unsigned>(std::stoul(request.query_value("left").value_or("0")));
    std::string next = left == 0 ? to + "?arrived=1"
                                 : fmt::format("{}?left={}&to={}&kind={}", kHop, left - 1, form_encode(to), kind);
    return redirect_to(absolute(request, next, kind), kind);
}

json::Value entry_of(const Release& release) {
    return json::Value(json::Object{{"platform", release.order.platform},
                                    {"version", release.order.version},
                                    {"name", release.name},
                                    {"sha256", release.sha256},
                                    {"size", release.order.size},
                                    {"signature", release.signature}});
}

Response manifest(const Releases& releases) {
    if (auto body = releases.manifest_override()) return Response::json(200, *body);
    json::Array files;
    std::string version = "0.0.0";
    for (const auto& [platform, release] : releases.by_platform()) {
        files.push_back(entry_of(release));
        version = release.order.version;
    }
    return Response::json(200, json::to_text(json::Value(json::Object{{"version", version}, {"files", std::move(files)}})));
}

}  // namespace

void add_release_routes(Router& router, Releases& releases) {
    router.add("GET", "/api/app/release", [&releases](const Request& r) {
        if (auto redirect = redirect_first(releases, r)) return *redirect;
        return manifest(releases);
    });
    router.add_prefix("GET", "/downloads/", [&releases](const Request& r) {
        if (auto redirect = redirect_first(releases, r)) return *redirect;
        auto release = releases.by_name(std::string(r.path().substr(std::string_view("/downloads/").size())));
        if (!release) return Response::json(404, R"({"error":"no such file"})");
        Response response = Response::json(200, release->bytes);
        response.content_type = "application/octet-stream";
        return response;
    });
    router.add("GET", std::string(kHop), [](const Request& r) { return hop(r); });
    router.add("POST", "/_test/releases", [&releases](const Request& r) {
        auto order = json::read<ReleaseOrder>(r.body);
        if (!order) return refused(order.error());
        Release release = releases.publish(std::move(*order));
        json::Value answer = entry_of(release);
        answer.set("publicKey", release_public_key());
        answer.set("label", kReleaseSigningLabel);
        answer.set("servedSha256", crypto::hex(crypto::sha256(crypto::as_bytes(release.bytes))));
        return Response::json(200, json::to_sorted_text(answer));
    });
    router.add("POST", "/_test/release-redirects", [&releases](const Request& r) {
        auto order = json::read<RedirectOrder>(r.body);
        if (!order) return refused(order.error());
        releases.set_redirects(std::move(*order));
        return Response::json(200, R"({"ok":true})");
    });
    router.add("POST", "/_test/release-manifest", [&releases](const Request& r) {
        auto order = json::read<ManifestOrder>(r.body);
        if (!order) return refused(order.error());
        releases.set_manifest_override(std::move(order->body));
        return Response::json(200, R"({"ok":true})");
    });
}

}  // namespace quillmarsh::local_backend
