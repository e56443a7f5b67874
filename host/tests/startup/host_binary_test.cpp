// The real quillmarsh-host binary, run as a process: exit codes, streams and files.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/host_process.hpp"

namespace quillmarsh::host {
namespace {

using testing::ProcessOptions;
using testing::run_host;

class HostBinaryTest : public ::testing::Test {
protected:
    ProcessOptions options(std::string stdin_text = "") const {
        ProcessOptions o;
        o.environment = {{"QUILLMARSH_CONFIG_DIR", dir_.path().string()},
                         {"QUILLMARSH_API", std::nullopt},
                         {"QUILLMARSH_LOG", std::nullopt},
                         {"NO_COLOR", "1"}};
        o.stdin_text = std::move(stdin_text);
        return o;
    }
    std::filesystem::path config_path() const { return dir_ / "config.json"; }

    quillmarsh::testing::TempDir dir_;
};

TEST_F(HostBinaryTest, VersionAndHelpExitZeroOnStandardOutput) {
    auto version = run_host({"--version"}, options());
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "quillmarsh-host 0.1.87-windows\n");
    EXPECT_EQ(version.err, "");

    auto help = run_host({"status", "--help"}, options());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("Usage: quillmarsh-host status [OPTIONS]"), std::string::npos);
}

TEST_F(HostBinaryTest, UsageErrorsExitTwoOnStandardError) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"pair"}, {"link"}}) {
        auto result = run_host(args, options());
        EXPECT_EQ(result.exit_code, 2) << args.front();
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Usage: quillmarsh-host"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(config_path()));
}

TEST_F(HostBinaryTest, DisplayHelperIsRefused) {
    auto result = run_host({"display-helper"}, options());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: The display helper is only used on macOS\n");
}

// The whole sequence runs (about eight seconds) before the check reports that no controller came.
TEST_F(HostBinaryTest, ControllerCheckWithoutTheBusSaysWhyAndExitsOne) {
    auto o = options();
    o.environment["QUILLMARSH_SIMULATED_CONTROLLER_BUS"] = std::nullopt;
    auto result = run_host({"controller-check"}, o);
    EXPECT_EQ(result.exit_code, 1);
    // The thread "gamepads" logs what it told the check.
    EXPECT_TRUE(result.out.ends_with(" warning quillmarsh_host::gamepad: gamepad passthrough unavailable: the ViGEmBus "
                                     "controller driver is not installed (bus not found); run the Quillmarsh installer "
                                     "with Controller support\n"))
        << result.out;
    EXPECT_EQ(result.err,
              "Unavailable { reason: \"the ViGEmBus controller driver is not installed (bus not found); run the "
              "Quillmarsh installer with Controller support\" }\n"
              "Error: no controller: Xbox 360 via ViGEmBus\n");
}

TEST_F(HostBinaryTest, FailuresArePlainAndJson) {
    for (const std::string monitor : {"one", "1.5", ""}) {
        auto text = run_host({"bench", "--monitor", monitor}, options());
        EXPECT_EQ(text.exit_code, 1) << monitor;
        EXPECT_EQ(text.out, "") << monitor;
        EXPECT_EQ(text.err, "Error: --monitor takes a display number or all\n") << monitor;
    }

    // A plain-http backend gives the update steps no endpoint: they fail before any request.
    auto no_endpoint = options();
    no_endpoint.environment["QUILLMARSH_API"] = "http://127.0.0.1:1";
    no_endpoint.environment["QUILLMARSH_UPDATE_BASE"] = std::nullopt;
    auto json = run_host({"update", "check", "--json"}, no_endpoint);
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(json.out,
              "{\"error\":\"Could not check for updates. Check your connection and try again.\",\"ok\":false,"
              "\"reason\":\"network\"}\n");
    EXPECT_EQ(json.err, "");
    auto text_form = run_host({"update", "check"}, no_endpoint);
    EXPECT_EQ(text_form.exit_code, 1);
    EXPECT_EQ(text_form.out, "");
    EXPECT_EQ(text_form.err, "Could not check for updates. Check your connection and try again.\n");
}

TEST_F(HostBinaryTest, InvalidConfigEndsEveryCommand) {
    ASSERT_TRUE(write_private_file(config_path(), std::string_view("{} trailing")));
    auto result = run_host({"unpair"}, options());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.starts_with("Error: config at " + config_path().string() + " is not valid JSON")) << result.err;
    EXPECT_EQ(read_file(config_path()).value(), "{} trailing");
}

TEST_F(HostBinaryTest, SettingsSavesPrivatelyWithTheApiOverride) {
    auto result = run_host({"--api", "http://127.0.0.1:9", "settings", "--encoder", "hardware", "--fps", "60",
                            "--bitrate", "20000"},
                           options());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Settings saved. Restart the host to apply them.\n");
    struct stat info {};
    ASSERT_EQ(::stat(config_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto saved = read_file(config_path()).value();
    EXPECT_NE(saved.find("\"apiBase\": \"http://127.0.0.1:9\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"encoder\": \"hardware\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"maxFps\": 60,"), std::string::npos) << saved;

    auto unpaired = run_host({"unpair"}, options());
    EXPECT_EQ(unpaired.exit_code, 0) << unpaired.err;
    EXPECT_EQ(unpaired.out, "Pairing removed.\n");
    EXPECT_NE(read_file(config_path()).value().find("\"apiBase\": \"http://127.0.0.1:9\""), std::string::npos);
}

TEST_F(HostBinaryTest, LogLinesGoWhereTheCommandSays) {
    constexpr std::string_view kLine = "quillmarsh_host::dispatch: configuration loaded";
    auto verbose = options();
    verbose.environment["QUILLMARSH_LOG"] = "info,quillmarsh_host::dispatch=debug";

    auto background = run_host({"run", "--background"}, verbose);
    EXPECT_EQ(background.exit_code, 1);
    EXPECT_EQ(background.out, "");
    EXPECT_EQ(background.err.find(kLine), std::string::npos);
    EXPECT_NE(read_file(dir_ / "host.log").value().find(kLine), std::string::npos);

    auto json = run_host({"status", "--json"}, verbose);
    EXPECT_NE(json.err.find(kLine), std::string::npos);
    EXPECT_EQ(json.out.find(kLine), std::string::npos);

    auto plain = run_host({"unpair"}, verbose);
    EXPECT_NE(plain.out.find(kLine), std::string::npos);
    EXPECT_EQ(plain.err.find(kLine), std::string::npos);

    // A malformed directive leaves the default filter, which hides debug lines.
    verbose.environment["QUILLMARSH_LOG"] = "info,quillmarsh_host::dispatch=loud";
    EXPECT_EQ(run_host({"unpair"}, verbose).out, "Pairing removed.\n");
}

TEST_F(HostBinaryTest, UnusableLogFolderFallsBackToStandardOutputSilently) {
    ASSERT_TRUE(write_private_file(dir_ / "file", std::string_view("x")));
    auto o = options();
    o.environment["QUILLMARSH_CONFIG_DIR"] = (dir_ / "file" / "sub").string();
    o.environment["QUILLMARSH_LOG"] = "quillmarsh_host::dispatch=debug";
    o.environment["QUILLMARSH_INSTANCE_PORT"] = "0";  // any free port: never the real host's
    auto result = run_host({"run", "--background"}, o);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("configuration loaded"), std::string::npos);
    EXPECT_EQ(result.err, "Error: this computer is not paired yet; run `quillmarsh-host pair <CODE>` first\n");
}

}  // namespace
}  // namespace quillmarsh::host
