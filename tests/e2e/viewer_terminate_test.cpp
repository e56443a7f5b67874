// quillmarsh-client ended by SIGTERM, as a user's kill or a logout ends it: the session window, connected
// to quillmarsh-host, and the home window each end with 0 as a closed window does, and the session
// window leaves its settings in client.json as its close does.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/json/parse.hpp"
#include "session_window_fixture.hpp"

namespace quillmarsh {
namespace {

namespace ts = test_support;

class ViewerTerminate : public ts::SessionWindowTest {
protected:
    // SIGTERM to the client once `ready` is in its log; its exit code, or none when it stays.
    std::optional<int> terminate_when(ts::SessionWindowClient& client, const std::string& ready) {
        EXPECT_NE(client.wait_for_window([&](unsigned long) { return client_log().find(ready) != std::string::npos; }), 0u)
            << client.output() << client_log();
        EXPECT_EQ(::kill(client.pid(), SIGTERM), 0);
        // The last line it logs before it returns; a client that stays is killed when the test ends.
        if (!client.wait_until([&] { return client_log().find("quillmarsh_client: exit") != std::string::npos; })) return std::nullopt;
        return client.wait();
    }

    std::filesystem::path settings_file() const { return client_folder() / "client.json"; }
};

TEST_F(ViewerTerminate, TheSessionWindowEndsAsItsCloseEndsItAndSavesItsSettings) {
    ASSERT_TRUE(start_host());
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link);
    ASSERT_NE(wait_for_first_frame(client), 0u) << client.output() << client_log() << host_log();
    ASSERT_FALSE(std::filesystem::exists(settings_file())) << "saved before the end";

    EXPECT_EQ(terminate_when(client, "input transport ready"), std::optional(0)) << client.output() << client_log();
    const auto saved = json::parse(read_file(settings_file()).value_or(""));
    ASSERT_TRUE(saved) << "no settings saved";
    const json::Value* viewers = saved->find("viewers");
    EXPECT_TRUE(viewers != nullptr && viewers->find(device->id) != nullptr) << read_file(settings_file()).value_or("");
    stop_host();
}

TEST_F(ViewerTerminate, TheHomeWindowEndsAsItsCloseEndsIt) {
    ts::SessionWindowClient client(xvfb->display(), std::vector<std::string>{}, {});
    EXPECT_EQ(terminate_when(client, "home window: no session link"), std::optional(0)) << client.output() << client_log();
}

}  // namespace
}  // namespace quillmarsh
