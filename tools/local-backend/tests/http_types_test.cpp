#include "quillmarsh/local_backend/http_types.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/local_backend/router.hpp"

namespace quillmarsh::local_backend {
namespace {

TEST(Request, QueryMembersAreFormDecoded) {
    Request request{"GET", "/app/link?challenge=a%2Bb&name=My+PC%21&empty=&flag", {}, ""};
    EXPECT_EQ(request.path(), "/app/link");
    EXPECT_EQ(request.query_value("challenge"), "a+b");
    EXPECT_EQ(request.query_value("name"), "My PC!");
    EXPECT_EQ(request.query_value("empty"), "");
    EXPECT_EQ(request.query_value("flag"), "");
    EXPECT_EQ(request.query_value("missing"), std::nullopt);
}

TEST(Request, BearerTokenNeedsTheSchemeAndAToken) {
    struct Case {
        std::vector<Header> headers;
        std::optional<std::string> token;
    };
    for (const auto& c : {Case{{{"Authorization", "Bearer abc"}}, "abc"}, Case{{{"authorization", "bearer abc"}}, "abc"},
                          Case{{{"Authorization", "Bearer "}}, std::nullopt}, Case{{{"Authorization", "Basic abc"}}, std::nullopt},
                          Case{{}, std::nullopt}}) {
        Request request{"POST", "/", c.headers, ""};
        EXPECT_EQ(request.bearer_token(), c.token);
    }
}

TEST(FormEncoding, RoundTripsAndWritesSpaceAsPlus) {
    EXPECT_EQ(form_encode("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(form_decode(form_encode("a b&c=d/é")), "a b&c=d/é");
    EXPECT_EQ(form_decode("100%"), "100%");
}

TEST(Router, UnknownPathIs404AndOtherMethodIs405) {
    Router router;
    router.add("POST", "/x", [](const Request&) { return Response::json(201, "{}"); });
    EXPECT_EQ(router.handle(Request{"POST", "/x?q=1", {}, ""}).status, 201u);
    EXPECT_EQ(router.handle(Request{"GET", "/x", {}, ""}).status, 405u);
    EXPECT_EQ(router.handle(Request{"POST", "/y", {}, ""}).status, 404u);
}

}  // namespace
}  // namespace quillmarsh::local_backend
