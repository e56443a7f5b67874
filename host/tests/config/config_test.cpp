#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include "config/config_account.hpp"
#include "config/config_load.hpp"
#include "config/config_paths.hpp"
#include "config/config_store.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::config {
namespace {

using host::testing::ScopedEnv;

Pairing sample_pairing(bool with_realtime) {
    Pairing pairing{"dev-1", "Desk \"A\"", "tok\u00e9n", "chan-1", std::nullopt};
    if (with_realtime) pairing.realtime = RealtimeConfig{"wss://127.0.0.1:1/rt", "anon"};
    return pairing;
}

class ConfigTest : public ::testing::Test {
protected:
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    void write(const std::string& name, std::string_view text) const {
        ASSERT_TRUE(write_private_file(path(name), text));
    }
    std::string read(const std::string& name) const { return read_file(path(name)).value(); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_.path()), {}));
    }

    quillmarsh::testing::TempDir dir_;
    ScopedEnv env_{kConfigDirVariable, dir_.path().string()};
};

TEST_F(ConfigTest, WrittenIndentedWithEveryMember) {
    Config config = default_config();
    config.api_base = "https://backend.test";
    config.pairing = sample_pairing(true);
    EXPECT_EQ(render_config(config),
              "{\n"
              "  \"apiBase\": \"https://backend.test\",\n"
              "  \"pairing\": {\n"
              "    \"deviceId\": \"dev-1\",\n"
              "    \"deviceName\": \"Desk \\\"A\\\"\",\n"
              "    \"agentToken\": \"tok\u00e9n\",\n"
              "    \"signalingChannel\": \"chan-1\",\n"
              "    \"realtime\": {\n"
              "      \"url\": \"wss://127.0.0.1:1/rt\",\n"
              "      \"anonKey\": \"anon\"\n"
              "    }\n"
              "  },\n"
              "  \"linkConfirmationPending\": false,\n"
              "  \"maxFps\": 240,\n"
              "  \"maxBitrateKbps\": 100000,\n"
              "  \"encoder\": \"auto\",\n"
              "  \"matchDisplay\": true,\n"
              "  \"settingsRevision\": 4\n"
              "}");

    config.pairing = sample_pairing(false);
    EXPECT_NE(render_config(config).find("    \"realtime\": null\n  },"), std::string::npos);
    config.pairing.reset();
    EXPECT_NE(render_config(config).find("  \"pairing\": null,\n"), std::string::npos);
}

TEST_F(ConfigTest, SaveAndLoadRoundTrip) {
    Config config = default_config();
    config.api_base = "http://127.0.0.1:8080";
    config.pairing = sample_pairing(true);
    config.link_confirmation_pending = true;
    config.max_fps = 90;
    config.max_bitrate_kbps = 150000;
    config.encoder = EncoderPreference::Software;
    config.match_display = false;
    ASSERT_TRUE(save_config(config));

    struct stat info {};
    ASSERT_EQ(::stat(path("config.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(load_config().value(), config);

    config.pairing = sample_pairing(false);
    ASSERT_TRUE(save_config(config));
    EXPECT_EQ(load_config().value(), config);
}

TEST_F(ConfigTest, MissingFileGivesDefaultsAndWritesNothing) {
    EXPECT_EQ(load_config().value(), default_config());
    EXPECT_EQ(entries(), 0u);
}

TEST_F(ConfigTest, MissingMembersTakeDefaultsAndUnknownOnesAreIgnored) {
    write("config.json", R"( {"maxFps": 30, "future": [1, {"x": null}], "settingsRevision": 4} )");
    Config expected = default_config();
    expected.max_fps = 30;
    EXPECT_EQ(load_config().value(), expected);
}

TEST_F(ConfigTest, Migration) {
    struct Case {
        std::string_view text;
        std::uint32_t max_fps;
        std::uint32_t max_bitrate_kbps;
    };
    const std::vector<Case> cases = {
        {R"({"settingsRevision": 1, "maxFps": 60, "maxBitrateKbps": 20000})", 240, 100000},
        {R"({"settingsRevision": 3, "maxFps": 60, "maxBitrateKbps": 20000})", 60, 100000},
        {R"({"maxFps": 60, "maxBitrateKbps": 20000})", 240, 100000},
        {R"({"settingsRevision": 0, "maxFps": 30, "maxBitrateKbps": 150000})", 30, 150000},
    };
    for (const auto& c : cases) {
        write("config.json", c.text);
        auto config = load_config().value();
        EXPECT_EQ(config.max_fps, c.max_fps) << c.text;
        EXPECT_EQ(config.max_bitrate_kbps, c.max_bitrate_kbps) << c.text;
        EXPECT_EQ(config.settings_revision, 4u);
        EXPECT_EQ(read("config.json"), render_config(config)) << "the migrated file is saved";
    }
}

TEST_F(ConfigTest, CurrentRevisionIsNotRewritten) {
    std::string_view text = R"({"settingsRevision": 4, "maxFps": 60, "maxBitrateKbps": 20000})";
    write("config.json", text);
    auto config = load_config().value();
    EXPECT_EQ(config.max_fps, 60u);
    EXPECT_EQ(config.max_bitrate_kbps, 20000u);
    EXPECT_EQ(read("config.json"), text);
}

TEST_F(ConfigTest, InvalidFilesNameThePath) {
    for (std::string_view text : {"", "   ", "{} x", "{}{}", "7", R"({"encoder": "Auto"})", R"({"maxFps": -1})",
                                  R"({"maxFps": 4294967296})", R"({"pairing": {"deviceId": "d"}})",
                                  R"({"pairing": {"deviceId": "d", "deviceName": "n", "agentToken": "t",
                                     "signalingChannel": "c", "realtime": {"url": "u"}}})",
                                  R"({"matchDisplay": 1})", R"({"apiBase": null})", R"({"maxFps": 1, "maxFps": 2})"}) {
        write("config.json", text);
        auto config = load_config();
        ASSERT_FALSE(config) << text;
        EXPECT_TRUE(config.error().chain_text().starts_with("config at " + path("config.json").string() +
                                                            " is not valid JSON"))
            << config.error().chain_text();
    }
}

TEST_F(ConfigTest, NullPairingAndRealtimeMeanNone) {
    write("config.json", R"({"pairing": null, "settingsRevision": 4})");
    EXPECT_FALSE(load_config().value().pairing);
    write("config.json", R"({"pairing": {"deviceId": "dev-1", "deviceName": "Desk \"A\"", "agentToken": "tok\u00e9n",
                            "signalingChannel": "chan-1", "realtime": null}, "settingsRevision": 4})");
    EXPECT_EQ(load_config().value().pairing, sample_pairing(false));
}

TEST_F(ConfigTest, UnreadableFile) {
    std::filesystem::create_directory(path("config.json"));
    auto config = load_config();
    ASSERT_FALSE(config);
    EXPECT_TRUE(config.error().chain_text().starts_with("could not read " + path("config.json").string()))
        << config.error().chain_text();
}

TEST_F(ConfigTest, FailedSaveKeepsTheOldFile) {
    Config config = default_config();
    ASSERT_TRUE(save_config(config));
    std::string before = read("config.json");

    // A file size limit makes the write fail half-way through.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    config.api_base = "http://127.0.0.1:1";
    auto saved = save_config(config);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);

    ASSERT_FALSE(saved);
    EXPECT_EQ(read("config.json"), before);
    EXPECT_EQ(entries(), 1u) << "no temporary file is left behind";
}

TEST_F(ConfigTest, ClearPairingRemovesTheFilesBesideConfig) {
    Config config = default_config();
    config.pairing = sample_pairing(true);
    config.link_confirmation_pending = true;
    ASSERT_TRUE(save_account("dev-1", "a@b.test"));
    write("runtime-status.json", "{}");

    ASSERT_TRUE(clear_pairing(config));
    EXPECT_FALSE(config.pairing);
    EXPECT_FALSE(config.link_confirmation_pending);
    EXPECT_FALSE(load_config().value().pairing);
    EXPECT_FALSE(std::filesystem::exists(path("account.json")));
    EXPECT_FALSE(std::filesystem::exists(path("runtime-status.json")));

    // Files that are already gone are no error.
    EXPECT_TRUE(clear_pairing(config));
}

TEST_F(ConfigTest, ClearPairingThatCannotSaveRemovesNothing) {
    ASSERT_TRUE(save_account("dev-1", "a@b.test"));
    write("runtime-status.json", "{}");
    std::filesystem::create_directories(path("config.json") / "blocker");

    Config config = default_config();
    config.pairing = sample_pairing(false);
    auto cleared = clear_pairing(config);
    ASSERT_FALSE(cleared);
    EXPECT_TRUE(cleared.error().chain_text().starts_with("could not write " + path("config.json").string()))
        << cleared.error().chain_text();
    EXPECT_TRUE(std::filesystem::exists(path("account.json")));
    EXPECT_TRUE(std::filesystem::exists(path("runtime-status.json")));
}

TEST_F(ConfigTest, AccountFile) {
    ASSERT_TRUE(save_account("dev-1", "owner@example.test"));
    std::string text = read("account.json");
    EXPECT_TRUE(text.starts_with(R"({"deviceId":"dev-1","email":"owner@example.test","updatedAtMs":)")) << text;
    EXPECT_FALSE(text.ends_with("\n"));
    struct stat info {};
    ASSERT_EQ(::stat(path("account.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(read_account(dir_.path(), "dev-1"), "owner@example.test");
    EXPECT_EQ(load_account_file("dev-1"), "owner@example.test");
    EXPECT_FALSE(read_account(dir_.path(), "dev-2"));
    EXPECT_FALSE(read_account(dir_.path(), "dev-1 "));

    for (std::string_view stored : {R"({"deviceId":"dev-1","email":"","updatedAtMs":1})",
                                    R"({"deviceId":"dev-1","email":"a@b.test"})",
                                    R"({"deviceId":"dev-1","email":"a@b.test","updatedAtMs":1} x)",
                                    R"({"deviceId":"dev-1","email":"a@b.test","updatedAtMs":-1})", "not json"}) {
        write("account.json", stored);
        EXPECT_FALSE(read_account(dir_.path(), "dev-1")) << stored;
    }
    write("account.json", R"( {"updatedAtMs":1,"email":"a@b.test","deviceId":"dev-1","extra":true} )");
    EXPECT_EQ(read_account(dir_.path(), "dev-1"), "a@b.test");

    remove_account_file();
    EXPECT_FALSE(std::filesystem::exists(path("account.json")));
    remove_account_file();
}

}  // namespace
}  // namespace quillmarsh::host::config
