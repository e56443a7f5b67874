#include "quillmarsh/exchange/request.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/json/json.hpp"

namespace quillmarsh::exchange {
namespace {

TEST(Request, ReadsEveryVariantByItsTag) {
    struct Case {
        std::string_view text;
        std::size_t variant;
    };
    const Case cases[] = {
        {R"({"op":"clipboard-read","id":1})", 0},
        {R"({"op":"clipboard-write","text":"aGk=","id":1})", 1},
        {R"({"op":"copy-selection"})", 2},
        {R"({"op":"clipboard-image-start","size":5})", 3},
        {R"({"op":"clipboard-image-chunk","offset":0,"data":""})", 4},
        {R"({"op":"clipboard-image-end","sha256":"ab"})", 5},
        {R"({"op":"clipboard-content"})", 6},
        {R"({"op":"clipboard-image-read","offset":12288})", 7},
        {R"({"op":"clipboard-image-release"})", 8},
        {R"({"op":"file-start","name":"a.txt","size":0})", 9},
        {R"({"op":"file-chunk","offset":0,"data":"AA=="})", 10},
        {R"({"op":"file-end","sha256":"ab","unknown":[1]})", 11},
        {R"({"op":"cancel","transfer":7})", 12},
    };
    for (const Case& c : cases) {
        const auto request = json::read<Request>(c.text);
        ASSERT_TRUE(request) << c.text << ": " << request.error().message();
        EXPECT_EQ(request->index(), c.variant) << c.text;
    }
}

TEST(Request, PasteDefaultsToFalse) {
    const auto write = json::read<Request>(R"({"op":"clipboard-write","text":"aGk="})");
    ASSERT_TRUE(write);
    EXPECT_FALSE(std::get<request::ClipboardWrite>(*write).paste);
    const auto end = json::read<Request>(R"({"paste":true,"sha256":"x","op":"clipboard-image-end"})");
    ASSERT_TRUE(end);
    EXPECT_TRUE(std::get<request::ClipboardImageEnd>(*end).paste);
}

TEST(Request, FaultsFailWithTheReadersText) {
    for (const std::string_view text :
         {R"({"op":"clipboard-paste","id":1})", R"({"op":"file-start","name":"a"})",
          R"({"op":"clipboard-image-read","offset":-1})", R"({"op":"clipboard-write","text":5})", R"({"id":1})",
          R"([1,2])"}) {
        const auto request = json::read<Request>(text);
        ASSERT_FALSE(request) << text;
        EXPECT_FALSE(request.error().message().empty()) << text;
    }
}

}  // namespace
}  // namespace quillmarsh::exchange
