#include "quillmarsh/records/remote_file.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::records {
namespace {

TEST(RemoteFile, Reading) {
    struct Row {
        std::string_view text;
        std::string_view expected;  // the entry written back, or "error: " and the text
    };
    const Row rows[] = {
        {R"(["a.txt",10,false])", R"({"name":"a.txt","size":10,"dir":false})"},
        {R"({"dir":true,"size":0,"name":"d","extra":[1]})", R"({"name":"d","size":0,"dir":true})"},
        {R"(["a.txt",10])", "error: invalid length 2, expected struct RemoteFile with 3 elements"},
        {R"(["a.txt",10,false,1])", "error: invalid length 4, expected fewer elements in array"},
        {R"({"name":"a","size":-1,"dir":false})", "error: invalid value: integer `-1`, expected u64"},
        {R"({"name":"a","size":1.5,"dir":false})", "error: invalid type: floating point `1.5`, expected u64"},
        {R"({"name":"a","size":1})", "error: missing field `dir`"},
        {R"({"dir":false})", "error: missing field `name`"},
        {R"("a")", "error: invalid type: string \"a\", expected struct RemoteFile"},
    };
    for (const Row& row : rows) {
        auto value = json::parse(row.text);
        ASSERT_TRUE(value) << row.text;
        auto read = read_remote_file(*value);
        EXPECT_EQ(read ? json::to_json(*read) : "error: " + read.error().chain_text(), row.expected) << row.text;
    }
}

}  // namespace
}  // namespace quillmarsh::records
