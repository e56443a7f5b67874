// The capability switches quillmarsh-client's session window gives its interface page, as the page
// holds them: the update entry only outside a package, touch only on a machine with touch points. The
// client runs against quillmarsh-host on its synthetic picture, the page loaded from the local backend.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_window_fixture.hpp"

namespace quillmarsh {
namespace {

namespace ts = test_support;

struct CapabilityCase {
    const char* name;
    std::vector<std::string> machine;  // the simulated machine's environment
    const char* app_update;
    const char* touch;
    const char* started_as;  // how client.log names the distribution
};

class PageCapabilitiesTest : public ts::SessionWindowTest, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(PageCapabilitiesTest, TheWindowPassesTheSystemsSwitches) {
    const CapabilityCase& c = GetParam();
    auto host = start_host();
    ASSERT_TRUE(host);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";

    std::vector<std::string> environment = page_environment();
    environment.insert(environment.end(), c.machine.begin(), c.machine.end());
    auto client = start_client(link, environment);
    const unsigned long window = client.wait_for_window([&](unsigned long) {
        return client_log().find("session interface ready (") != std::string::npos &&
               ask_page("'appUpdate' in state.capabilities") == "true";
    });
    ASSERT_NE(window, 0u) << client.output() << client_log();

    const std::string held = ask_page("JSON.stringify(state.capabilities)").value_or("(no answer)");
    EXPECT_EQ(ask_page("state.capabilities.appUpdate"), c.app_update) << held;
    EXPECT_EQ(ask_page("state.capabilities.isTouch"), c.touch) << held;
    // The other switches stay on.
    EXPECT_EQ(ask_page("Object.entries(state.capabilities).filter(([k, v]) => k !== 'appUpdate' && k !== 'isTouch'"
                       " && v !== true).length"),
              "0")
        << held;
    // The page offers the update window only where the switch is on.
    EXPECT_EQ(ask_page("!document.getElementById('btn-update').hidden"), c.app_update);
    EXPECT_NE(client_log().find(c.started_as), std::string::npos) << client_log();

    client.kill();
    EXPECT_TRUE(ts::eventually([&] { return ts::set_host_stop_event(events.path()); }));
}

INSTANTIATE_TEST_SUITE_P(
    Machines, PageCapabilitiesTest,
    ::testing::Values(CapabilityCase{"direct_download", {}, "true", "false", "direct download) started"},
                      CapabilityCase{"packaged", {"QUILLMARSH_SIMULATED_PACKAGE_IDENTITY=1"}, "false", "false", "Microsoft Store) started"},
                      CapabilityCase{"touch_screen", {"QUILLMARSH_SIMULATED_TOUCH_POINTS=10"}, "true", "true", "direct download) started"}),
    [](const ::testing::TestParamInfo<CapabilityCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh
