#include <gtest/gtest.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/json/write.hpp"
#include "update/signed_entry.hpp"
#include "update/update_summary.hpp"
#include "update/updates_folder.hpp"
#include "update/version.hpp"

#include <unistd.h>

#include <fstream>

namespace quillmarsh::host::update {
namespace {

std::filesystem::path fresh_folder(const char* name) {
    auto folder = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(folder);
    return folder;
}

TEST(UpdateSummary, FromTheStateFile) {
    const auto anchor = testing::test_anchor();
    const Entry newer = testing::sign(testing::windows_entry("99.0.1-beta"));
    struct Case {
        const char* what;
        std::optional<State> state;
        bool packaged;
        const char* summary;
    };
    auto state_of = [](std::optional<Entry> entry, std::string latest, std::optional<std::string> snoozed = {},
                       std::uint64_t until = 0) {
        return State{std::move(entry), std::move(latest), 77, std::move(snoozed), until};
    };
    const std::string current(host_version());
    Entry forged = newer;
    forged.sha256[0] = 'b';
    const Case cases[] = {
        {"no file", std::nullopt, false, "null"},
        {"packaged", state_of(newer, newer.version), true, "null"},
        {"not comparable", state_of(newer, "x"), false, "null"},
        {"available", state_of(newer, newer.version), false,
         R"({"available":true,"checkedAtMs":77,"current":"CUR","latest":"99.0.1","snoozed":false})"},
        {"snoozed", state_of(newer, newer.version, newer.version, 1001), false,
         R"({"available":true,"checkedAtMs":77,"current":"CUR","latest":"99.0.1","snoozed":true})"},
        {"snooze ran out", state_of(newer, newer.version, newer.version, 1000), false,
         R"({"available":true,"checkedAtMs":77,"current":"CUR","latest":"99.0.1","snoozed":false})"},
        {"entry of another version", state_of(newer, "99.0.2", "99.0.2", 5000), false,
         R"({"available":false,"checkedAtMs":77,"current":"CUR","latest":"99.0.2","snoozed":false})"},
        {"bad signature", state_of(forged, forged.version), false,
         R"({"available":false,"checkedAtMs":77,"current":"CUR","latest":"99.0.1","snoozed":false})"},
        {"older", state_of(std::nullopt, "0.0.1"), false,
         R"({"available":false,"checkedAtMs":77,"current":"CUR","latest":"0.0.1","snoozed":false})"},
    };
    for (const auto& c : cases) {
        auto folder = fresh_folder("update_summary");
        if (c.state) ASSERT_TRUE(save_update_state(*c.state, folder));
        std::string expected = c.summary;
        if (auto at = expected.find("CUR"); at != std::string::npos) expected.replace(at, 3, current);
        EXPECT_EQ(json::to_sorted_text(update_status_summary(folder, c.packaged, 1000, anchor)), expected) << c.what;
    }
}

TEST(UpdateSummary, LaterPostponesWhatTheLastCheckFound) {
    auto folder = fresh_folder("update_later");
    EXPECT_EQ(json::to_sorted_text(*snooze_update_in(folder, 5)), R"({"ok":true})");
    EXPECT_FALSE(std::filesystem::exists(folder / "update.json")) << "no state: nothing written";

    ASSERT_TRUE(save_update_state(State{std::nullopt, "0.0.1", 3, std::nullopt, 0}, folder));
    ASSERT_TRUE(snooze_update_in(folder, 1000));
    auto state = load_update_state(folder);
    EXPECT_EQ(state->snoozed_version, "0.0.1");
    EXPECT_EQ(state->snoozed_until_ms, 1000 + 86'400'000u);
    ASSERT_TRUE(snooze_update_in(folder, 2000));
    EXPECT_EQ(load_update_state(folder)->snoozed_until_ms, 2000 + 86'400'000u);
    EXPECT_EQ(load_update_state(folder)->checked_at_ms, 3u);

    auto blocked = fresh_folder("update_later_blocked");
    ASSERT_TRUE(save_update_state(State{std::nullopt, "0.0.1", 3, std::nullopt, 0}, blocked));
    std::filesystem::permissions(blocked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto refused = snooze_update_in(blocked, 1);
    std::filesystem::permissions(blocked, std::filesystem::perms::owner_all);
    if (::geteuid() != 0) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().reason, "disk");
        EXPECT_TRUE(refused.error().error.starts_with("Could not save the update: ")) << refused.error().error;
    }
}

TEST(UpdateSummary, CleaningByAge) {
    auto folder = fresh_folder("update_clean");
    const auto updates = updates_folder(folder);
    std::filesystem::create_directories(updates / "folder");
    const auto now = std::filesystem::file_time_type::clock::now();
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool stays;
    };
    const Case cases[] = {
        {"Quillmarsh-9.1.0-Setup.exe", std::chrono::hours(5), true},  // the available release
        {"Quillmarsh-9.0.0-Setup.exe", std::chrono::hours(2), false},
        {"Quillmarsh-9.1.0-Setup.exe.77.part", std::chrono::seconds(3601), false},
        {"recent.part", std::chrono::seconds(3600), true},
        {"future", -std::chrono::hours(3), true},
    };
    for (const auto& c : cases) {
        std::ofstream(updates / c.name) << "x";
        std::filesystem::last_write_time(updates / c.name, now - c.age);
    }
    std::filesystem::last_write_time(updates / "folder", now - std::chrono::hours(9));
    ASSERT_TRUE(clean_updates_folder(folder, "Quillmarsh-9.1.0-Setup.exe", now));
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(updates / c.name), c.stays) << c.name;
    EXPECT_TRUE(std::filesystem::exists(updates / "folder"));
    EXPECT_TRUE(clean_updates_folder(fresh_folder("update_clean_none"), std::nullopt, now));
}

}  // namespace
}  // namespace quillmarsh::host::update
