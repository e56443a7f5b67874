// The session interface page and the home page as the viewer's web view loads them.
#include <gtest/gtest.h>

#include "quillmarsh/http/client.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"

namespace quillmarsh::local_backend {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> header(const http::Answer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers)
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return value;
    return std::nullopt;
}

TEST(NativeUiRoutes, PageAndItsFilesComeWithTheContentPolicy) {
    auto backend = LocalBackend::start().value();
    auto client = http::Client::create({.total_limit = 5s, .ca_file = backend->ca_path()}).value();
    struct Case {
        std::string path;
        unsigned status;
        std::string type_start;
        std::string body_part;
    };
    const std::vector<Case> cases = {
        {"/native-ui", 200, "text/html", "/native-ui/app.js"},
        {"/native-ui/app.js", 200, "text/javascript", "session interface 0.1.87"},
        {"/native-ui/style.css", 200, "text/css", "#toolbar"},
        {"/native-ui/missing.js", 404, "text/plain", ""},
        {"/native-ui/..%2Fnative-ui%2Findex.html", 404, "text/plain", ""},
        {"/native-ui/.hidden", 404, "text/plain", ""},
        {"/native-ui/home", 200, "text/html", "/native-ui/home/app.js"},
        {"/native-ui/home/", 200, "text/html", "/native-ui/home/app.js"},
        {"/native-ui/home/app.js", 200, "text/javascript", "home 0.1.87"},
        {"/native-ui/home/style.css", 200, "text/css", ".computer"},
        {"/native-ui/home/..%2Fnative-ui%2Fapp.js", 404, "text/plain", ""},
    };
    for (const Case& c : cases) {
        const auto answer = client.get(backend->origin() + c.path).value();
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(header(answer, "Content-Security-Policy"), "default-src 'self'; img-src 'self' data:; frame-src 'none'")
            << c.path;
        EXPECT_TRUE(header(answer, "Content-Type").value_or("").starts_with(c.type_start)) << c.path;
        if (!c.body_part.empty()) EXPECT_NE(answer.body->find(c.body_part), std::string::npos) << c.path;
    }
}

}  // namespace
}  // namespace quillmarsh::local_backend
