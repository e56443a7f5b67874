#include <fstream>

#include <gtest/gtest.h>

#include "quillmarsh/json/parse.hpp"
#include "update/signed_entry.hpp"
#include "update/running_sha256.hpp"

namespace quillmarsh::host::update {
namespace {

using testing::sign;
using testing::test_anchor;
using testing::windows_entry;

TEST(UpdateEntries, Validation) {
    struct Case {
        const char* what;
        void (*change)(Entry&);
        bool valid;
    };
    const Case cases[] = {
        {"as made", [](Entry&) {}, true},
        {"RC version", [](Entry& e) { e.version = "1.2-RC1"; e.name = "Quillmarsh-1.2-RC1-Setup.exe"; }, true},
        {"underscore", [](Entry& e) { e.version = "1.2-rc_1"; e.name = "Quillmarsh-1.2-rc_1-Setup.exe"; }, false},
        {"name case", [](Entry& e) { e.name = "quillmarsh-9.1.0-Setup.exe"; }, false},
        {"macos", [](Entry& e) { e.platform = "macos"; e.name = "Quillmarsh-9.1.0.dmg"; }, true},
        {"linux", [](Entry& e) { e.platform = "linux"; }, false},
        {"size 0", [](Entry& e) { e.size = 0; }, false},
        {"size max", [](Entry& e) { e.size = 209'715'200; }, true},
        {"size max+1", [](Entry& e) { e.size = 209'715'201; }, false},
        {"upper-case digest", [](Entry& e) { e.sha256[5] = 'A'; }, false},
        {"63 digits", [](Entry& e) { e.sha256.pop_back(); }, false},
        {"bad version", [](Entry& e) { e.version = "1..2"; e.name = "Quillmarsh-1..2-Setup.exe"; }, false},
    };
    for (const auto& c : cases) {
        Entry entry = windows_entry();
        c.change(entry);
        EXPECT_EQ(validate_entry(entry), c.valid) << c.what;
    }
}

TEST(UpdateEntries, SignatureCoversEveryMemberAndTheLabel) {
    const auto anchor = test_anchor();
    const Entry good = sign(windows_entry());
    ASSERT_TRUE(verify_update_signature(good, anchor));
    EXPECT_EQ(signed_release_text("L", good).back(), '\n');

    struct Case {
        const char* what;
        Entry entry;
        TrustAnchor anchor;
    };
    auto changed = [&](auto change) {
        Entry e = good;
        change(e);
        return e;
    };
    auto other_label = anchor;
    other_label.label = "quillmarsh-update-v2";
    auto bad_first = anchor;
    bad_first.keys.insert(bad_first.keys.begin(), "AAAA");
    const Case refused[] = {
        {"platform", changed([](Entry& e) { e.platform = "macos"; e.name = "Quillmarsh-9.1.0.dmg"; }), anchor},
        {"version", changed([](Entry& e) { e.version = "9.1.1"; e.name = "Quillmarsh-9.1.1-Setup.exe"; }), anchor},
        {"sha256", changed([](Entry& e) { e.sha256[0] = 'b'; }), anchor},
        {"size", changed([](Entry& e) { e.size = 11; }), anchor},
        {"label", good, other_label},
        {"no final =", changed([](Entry& e) { e.signature.pop_back(); }), anchor},
        {"63 bytes", changed([](Entry& e) { e.signature = base64::encode(std::string(63, 'x')); }), anchor},
        {"65 bytes", changed([](Entry& e) { e.signature = base64::encode(std::string(65, 'x')); }), anchor},
        {"no key", good, TrustAnchor{{}, anchor.label}},
        {"another key", good, test_anchor(8)},
    };
    for (const auto& c : refused) EXPECT_FALSE(verify_update_signature(c.entry, c.anchor)) << c.what;
    EXPECT_TRUE(verify_update_signature(good, bad_first)) << "a malformed first key is skipped";
}

TEST(UpdateEntries, NameIsPartOfTheSignatureThroughValidation) {
    Entry entry = sign(windows_entry());
    entry.name = "Quillmarsh-9.1.0-setup.exe";
    EXPECT_FALSE(verify_update_signature(entry, test_anchor()));
}

TEST(UpdateEntries, ReadingFollowsTheRecordRules) {
    struct Case {
        const char* text;
        const char* error;  // empty: reads
    };
    const Case cases[] = {
        {R"({"platform":"windows","version":"1.2"})", ""},
        {R"({"version":"1.2"})", "missing field `platform`"},
        {R"({"platform":"windows"})", "missing field `version`"},
        {R"({"platform":"windows","version":"1.2","size":1,"size":2})", "duplicate field `size`"},
        {R"({"platform":"windows","version":"1.2","extra":[1]})", ""},
    };
    for (const auto& c : cases) {
        auto entry = json::read<Entry>(c.text, json::kHost);
        if (*c.error == 0) {
            ASSERT_TRUE(entry) << c.text;
            EXPECT_EQ(entry->name, "");
            EXPECT_EQ(entry->size, 0u);
        } else {
            ASSERT_FALSE(entry) << c.text;
            EXPECT_NE(entry.error().chain_text().find(c.error), std::string::npos) << entry.error().chain_text();
        }
    }
}

TEST(UpdateEntries, SelectionTakesTheOnePlatformEntry) {
    struct Case {
        const char* manifest;
        bool selected;
    };
    const Case cases[] = {
        {R"({"version":"1.2","files":[{"platform":"macos"},{"platform":"windows","x":1}]})", true},
        {R"({"version":"1.2","files":[1,{"platform":3},{"platform":"windows"}]})", true},
        {R"({"version":"1.2","files":[{"platform":"windows"},{"platform":"windows"}]})", false},
        {R"({"version":"1.2","files":[{"platform":"Windows"}]})", false},
        {R"({"version":"1.2","files":{}})", false},
        {R"({"version":"1.x","files":[{"platform":"windows"}]})", false},
        {R"({"files":[{"platform":"windows"}]})", false},
        {R"([{"platform":"windows"}])", false},
    };
    for (const auto& c : cases) {
        auto manifest = json::parse(c.manifest);
        ASSERT_TRUE(manifest) << c.manifest;
        EXPECT_EQ(select_release_entry(*manifest, "windows").has_value(), c.selected) << c.manifest;
    }
}

std::optional<bool> answer(const std::filesystem::path& path, const Entry& entry) {
    auto verified = verify_installer_file(path, entry);
    if (!verified) return std::nullopt;
    return *verified;
}

TEST(UpdateEntries, InstallerFileCheck) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "installer_check";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "dir");
    const std::string bytes = "0123456789";
    RunningSha256 hash;
    hash.update(bytes);
    Entry entry = windows_entry("9.1.0", bytes.size());
    entry.sha256 = hash.hex_digest();
    auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(folder / name, std::ios::binary) << content;
        return folder / name;
    };
    EXPECT_EQ(answer(write("good", bytes), entry), std::optional<bool>(true));
    EXPECT_EQ(answer(write("long", bytes + "x"), entry), std::optional<bool>(false));
    EXPECT_EQ(answer(write("short", "012345678"), entry), std::optional<bool>(false));
    EXPECT_EQ(answer(write("bit", "0123456788"), entry), std::optional<bool>(false));
    EXPECT_EQ(answer(folder / "dir", entry), std::optional<bool>(false));
    auto missing = verify_installer_file(folder / "missing", entry);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace quillmarsh::host::update
