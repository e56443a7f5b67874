#include <fstream>

#include <gtest/gtest.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/run_value.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/scoped_env.hpp"
#include "update/autostart.hpp"

namespace quillmarsh::host::update {
namespace {

class AutostartTest : public ::testing::Test {
protected:
    quillmarsh::testing::TempDir folder;
    testing::ScopedEnv xdg{"XDG_CONFIG_HOME", (folder.path() / "xdg").string()};
    std::filesystem::path install = folder.path() / "Program Files" / "Quill";
    std::filesystem::path host = install / "quillmarsh-host";
    bool packaged = false;
    AutostartSystem system{[this]() -> Result<std::filesystem::path> { return host; }, [this] { return packaged; }};

    void SetUp() override {
        std::filesystem::create_directories(install);
        std::ofstream(host) << "";
    }

    std::optional<std::string> data() const {
        auto value = platform::query_run_value(kRunValueName);
        if (!value) return std::nullopt;
        return value->data;
    }

    // A stand-in for the packaged app: prints its arguments' answer and exits as told.
    void packaged_app(const std::string& body) {
        const auto path = install / "Quillmarsh";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
};

TEST_F(AutostartTest, EnableWritesTheFormThatFitsTheFolder) {
    const std::string message = "Registered in HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Quillmarsh (starts at login)";
    EXPECT_EQ(autostart_enable(system), message);
    EXPECT_EQ(data(), "\"" + host.string() + "\" run --background");
    EXPECT_TRUE(autostart_status(system));
    EXPECT_EQ(autostart_enable(system), message) << "twice in a row";

    std::ofstream(install / "Quillmarsh") << "";
    EXPECT_TRUE(autostart_status(system)) << "the host form still counts with the app present";
    EXPECT_EQ(autostart_enable(system), message);
    EXPECT_EQ(data(), "\"" + (install / "Quillmarsh").string() + "\" --background");
    EXPECT_TRUE(autostart_status(system));
    std::filesystem::remove(install / "Quillmarsh");
    EXPECT_TRUE(autostart_status(system)) << "the app form still counts with the app gone";

    auto entry = read_file(folder.path() / "xdg" / "autostart" / "Quillmarsh.desktop");
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->find("\nExec=\"" + (install / "Quillmarsh").string() + "\" --background\n"), std::string::npos) << *entry;
}

TEST_F(AutostartTest, OwnershipOfTheValue) {
    struct Case {
        std::string data;
        bool owned;
    };
    const Case cases[] = {
        {"\"" + host.string() + "\" run --background", true},
        {"  \"" + host.string() + "\" run --background  ", true},
        {"\"" + (install / "QUILLMARSH-HOST").string() + "\" RUN --Background", true},
        {"\"" + (install / "quillmarsh").string() + "\" --background", true},
        {"\"/elsewhere/quillmarsh-host\" run --background", false},
        {host.string() + " run --background", false},
        {"\"" + host.string() + "\" run", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::set_run_value(kRunValueName, c.data));
        EXPECT_EQ(autostart_status(system), c.owned) << c.data;
    }
}

TEST_F(AutostartTest, DisableKeepsForeignEntries) {
    const std::string foreign = "\"/other/install/quillmarsh-host\" run --background";
    ASSERT_TRUE(platform::set_run_value(kRunValueName, foreign));
    EXPECT_FALSE(autostart_status(system));
    EXPECT_EQ(autostart_disable(system), "No startup entry owned by this installation; other entries preserved");
    EXPECT_EQ(data(), foreign);
    ASSERT_TRUE(autostart_enable(system));
    EXPECT_EQ(data(), "\"" + host.string() + "\" run --background") << "enable overwrites it";
    EXPECT_EQ(autostart_disable(system), "Autostart entry removed");
    EXPECT_EQ(data(), std::nullopt);
    EXPECT_EQ(autostart_disable(system), "No startup entry owned by this installation; other entries preserved");
}

TEST_F(AutostartTest, FailuresKeepTheirTexts) {
    // The autostart folder cannot be made: a file stands where it should be.
    std::ofstream(folder.path() / "xdg") << "";
    auto enabled = autostart_enable(system);
    ASSERT_FALSE(enabled);
    EXPECT_TRUE(enabled.error().chain_text().starts_with("reg add failed: ")) << enabled.error().chain_text();
    EXPECT_FALSE(autostart_status(system));

    AutostartSystem lost{[]() -> Result<std::filesystem::path> { return fail("no path"); }, [] { return false; }};
    auto unresolved = autostart_enable(lost);
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error().chain_text(), "resolve current executable: no path");
    EXPECT_FALSE(autostart_status(lost));
}

TEST_F(AutostartTest, PackagedAsksTheApp) {
    packaged = true;
    struct Case {
        const char* script;
        bool status;
        const char* enable;  // the message, or the error
        bool enable_ok;
    };
    const Case cases[] = {
        {R"(echo "  $2"; exit 0)", false, "enable", true},
        {R"([ "$2" = status ] && echo enabled || echo "Startup task $2d"; exit 0)", true, "Startup task enabled", true},
        {R"(echo Enabled)", false, "Enabled", true},
        {R"(echo enabled.)", false, "enabled.", true},
        {R"(echo "  denied by policy " >&2; exit 1)", false, "denied by policy", false},
    };
    for (const auto& c : cases) {
        packaged_app(c.script);
        EXPECT_EQ(autostart_status(system), c.status) << c.script;
        auto enabled = autostart_enable(system);
        EXPECT_EQ(enabled.has_value(), c.enable_ok) << c.script;
        EXPECT_EQ(enabled ? *enabled : enabled.error().chain_text(), c.enable) << c.script;
    }
    EXPECT_EQ(data(), std::nullopt) << "the packaged path writes no Run value";

    std::filesystem::remove(install / "Quillmarsh");
    EXPECT_FALSE(autostart_status(system));
    auto missing = autostart_disable(system);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().chain_text().starts_with("query Windows package startup task: ")) << missing.error().chain_text();
}

TEST(RunValue, DataWithALineBreakIsRefused) {
    quillmarsh::testing::TempDir folder;
    testing::ScopedEnv xdg{"XDG_CONFIG_HOME", folder.path().string()};
    EXPECT_FALSE(platform::set_run_value("Quillmarsh", "\"a\" run\nExec=/bin/evil"));
    EXPECT_FALSE(platform::query_run_value("Quillmarsh"));
    EXPECT_FALSE(platform::set_run_value("../x", "a"));
}

}  // namespace
}  // namespace quillmarsh::host::update
