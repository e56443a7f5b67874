#include <fstream>

#include <gtest/gtest.h>

#include "quillmarsh/common/private_file.hpp"
#include "update/signed_entry.hpp"
#include "update/update_state.hpp"

namespace quillmarsh::host::update {
namespace {

TEST(UpdateStateFile, ReadsStrictly) {
    struct Case {
        const char* text;
        bool reads;
        std::uint64_t snoozed_until_ms = 0;
    };
    const Case cases[] = {
        {R"({"entry":null,"latest":"1.2","checkedAtMs":5,"snoozedVersion":null,"snoozedUntilMs":9})", true, 9},
        {R"({"latest":"1.2","checkedAtMs":5})", true, 0},
        {R"(  {"latest":"1.2","checkedAtMs":5,"other":1}  )", true, 0},
        {R"({"checkedAtMs":5})", false},
        {R"({"latest":"1.2"})", false},
        {R"({"latest":"1.2","checkedAtMs":5} x)", false},
        {R"({"latest":"1.2","checkedAtMs":5}{})", false},
        {R"({"latest":"1.2","latest":"1.3","checkedAtMs":5})", false},
        {R"({"latest":"1.2","checkedAtMs":5,"entry":{"version":"1.2"}})", false},
        {R"({"latest":"1.2","checkedAtMs":-5})", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto state = parse_update_state(c.text);
        ASSERT_EQ(state.has_value(), c.reads) << c.text;
        if (state) EXPECT_EQ(state->snoozed_until_ms, c.snoozed_until_ms) << c.text;
    }
}

TEST(UpdateStateFile, WritesEveryMemberInOrder) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "update_state_write";
    std::filesystem::remove_all(folder);
    State state;
    state.latest = "0.1";
    state.checked_at_ms = 12;
    ASSERT_TRUE(save_update_state(state, folder));
    EXPECT_EQ(*read_file(folder / "update.json"),
              R"({"entry":null,"latest":"0.1","checkedAtMs":12,"snoozedVersion":null,"snoozedUntilMs":0})");
    EXPECT_EQ(std::filesystem::status(folder / "update.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    state.entry = testing::sign(testing::windows_entry());
    state.snoozed_version = "9.1.0";
    ASSERT_TRUE(save_update_state(state, folder));
    auto text = *read_file(folder / "update.json");
    EXPECT_TRUE(text.starts_with(R"({"entry":{"platform":"windows","version":"9.1.0","name":"Quillmarsh-9.1.0-Setup.exe","sha256":")"))
        << text;
    auto back = load_update_state(folder);
    ASSERT_TRUE(back);
    EXPECT_EQ(json::to_json(*back), text);
    EXPECT_FALSE(load_update_state(folder / "missing"));
}

}  // namespace
}  // namespace quillmarsh::host::update
