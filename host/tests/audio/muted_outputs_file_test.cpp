#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/muted_outputs_file.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::audio {
namespace {

TEST(MutedOutputsFile, ReadsEveryFormAndRefusesFaults) {
    struct Case {
        const char* text;
        SavedOutputs expected;
    };
    const std::vector<Case> cases = {
        {R"({"x":true})", {{"x", {true, std::nullopt}}}},
        {R"({"x":{"before":false,"away_since":null}})", {{"x", {false, std::nullopt}}}},
        {R"(  {"x":{"before":false,"away_since":5,"other":1}})", {{"x", {false, 5}}}},
        {R"({"x":[true]})", {{"x", {true, std::nullopt}}}},
        {R"({"x":[false,7]})", {{"x", {false, 7}}}},
        {R"({"x":{"before":true},"x":{"before":false}})", {{"x", {false, std::nullopt}}}},
        {R"({"x":{"away_since":5}})", {}},
        {R"({"x":"muted"})", {}},
        {R"({"x":[]})", {}},
        {R"({"x":[true,1,2]})", {}},
        {R"({"x":{"before":true,"before":false}})", {}},
        {R"({"x":{"before":true,"away_since":-1}})", {}},
        {R"({"x":true} trailing)", {}},
        {R"({"x":true)", {}},
        {R"([true])", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(load_muted_outputs(c.text), c.expected) << c.text;
}

TEST(MutedOutputsFile, WritesTheCompactForm) {
    struct Case {
        SavedOutputs saved;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {{{"x", {false, std::nullopt}}}, R"({"x":{"before":false}})"},
        {{{"x", {false, 1700000000}}}, R"({"x":{"before":false,"away_since":1700000000}})"},
        {{{"a\"b", {true, std::nullopt}}, {"c", {false, 2}}}, R"({"a\"b":{"before":true},"c":{"before":false,"away_since":2}})"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_muted_outputs(c.saved), c.text);
        if (c.text) EXPECT_EQ(load_muted_outputs(*c.text), c.saved) << *c.text;
    }
}

TEST(MutedOutputsFile, LivesBesideTheLogAndGoesWhenEmpty) {
    const auto dir = std::filesystem::temp_directory_path() / ("qm-muted-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    testing::ScopedEnv config{"QUILLMARSH_CONFIG_DIR", dir.string()};
    const auto path = muted_outputs_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "muted-outputs.json");
    const SavedOutputs saved{{"qm_speakers", {false, std::nullopt}}};
    persist_muted_outputs(path, saved);
    EXPECT_EQ(read_muted_outputs(path), saved);
    persist_muted_outputs(path, {});
    EXPECT_FALSE(std::filesystem::exists(*path));
    // A folder that does not exist: nothing is written, nothing fails.
    persist_muted_outputs(dir / "missing" / "muted-outputs.json", saved);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillmarsh::host::audio
