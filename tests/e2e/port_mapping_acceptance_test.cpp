// A paired, running quillmarsh-host behind a real miniupnpd router, in network namespaces this test
// makes: it maps UDP 47821, publishes "anywhere", and the forward goes when the host stops.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/platform/stop_event.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;

using quillmarsh::testing::eventually;

std::string text_of(const std::filesystem::path& path) { return read_file(path).value_or(""); }

int run(const std::vector<std::string>& command) {
    return test_support::run_program(command.front(), {command.begin() + 1, command.end()}).exit_code;
}

std::string output_of(const std::string& shell_command) {
    std::string out;
    if (FILE* pipe = ::popen(shell_command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

constexpr const char* kChains = R"(table inet filter {
  chain miniupnpd {
  }
  chain forward {
    type filter hook forward priority 0; policy accept;
    jump miniupnpd
  }
  chain prerouting_miniupnpd {
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting_miniupnpd {
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
  }
}
)";

// A router namespace (LAN 198.51.100.1/24, WAN 198.18.0.1 towards a namespace of its own) running
// miniupnpd, and a host namespace at 198.51.100.2 routed through it.
class RouterNetwork {
public:
    explicit RouterNetwork(const std::filesystem::path& dir, bool nat_pmp)
        : tag_(std::to_string(::getpid())), router_("qmr" + tag_), host_("qmh" + tag_), wan_("qmw" + tag_) {
        const std::string lan_r = "qlr" + tag_, lan_h = "qlh" + tag_, wan_r = "qwr" + tag_, wan_w = "qww" + tag_;
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", router_},
            {"ip", "netns", "add", host_},
            {"ip", "netns", "add", wan_},
            {"ip", "link", "add", lan_r, "netns", router_, "type", "veth", "peer", "name", lan_h, "netns", host_},
            {"ip", "link", "add", wan_r, "netns", router_, "type", "veth", "peer", "name", wan_w, "netns", wan_},
            {"ip", "-n", router_, "addr", "add", "198.51.100.1/24", "dev", lan_r},
            {"ip", "-n", router_, "addr", "add", "198.18.0.1/24", "dev", wan_r},
            {"ip", "-n", host_, "addr", "add", "198.51.100.2/24", "dev", lan_h},
            {"ip", "-n", wan_, "addr", "add", "198.18.0.2/24", "dev", wan_w},
            {"ip", "-n", router_, "link", "set", "lo", "up"},
            {"ip", "-n", host_, "link", "set", "lo", "up"},
            {"ip", "-n", wan_, "link", "set", "lo", "up"},
            {"ip", "-n", router_, "link", "set", lan_r, "up"},
            {"ip", "-n", router_, "link", "set", wan_r, "up"},
            {"ip", "-n", host_, "link", "set", lan_h, "up"},
            {"ip", "-n", wan_, "link", "set", wan_w, "up"},
            {"ip", "-n", host_, "route", "add", "default", "via", "198.51.100.1"},
            {"ip", "-n", router_, "route", "add", "default", "via", "198.18.0.2"},
        };
        for (const auto& step : steps) {
            std::vector<std::string> command = step;
            command.front() = "/usr/sbin/ip";
            if (run(command) != 0) return;
        }
        std::ofstream(dir / "chains.nft") << kChains;
        if (run({"/usr/sbin/ip", "netns", "exec", router_, "/usr/sbin/nft", "-f", (dir / "chains.nft").string()}) != 0) {
            return;
        }
        std::ofstream(dir / "miniupnpd.conf")
            << "ext_ifname=" << wan_r << "\next_ip=100.128.0.1\nlistening_ip=" << lan_r << "\nhttp_port=0\n"
            << "enable_natpmp=" << (nat_pmp ? "yes" : "no") << "\nenable_upnp=yes\nsecure_mode=yes\n"
            << "upnp_table_name=filter\nupnp_nat_table_name=filter\nupnp_forward_chain=miniupnpd\n"
            << "upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n"
            << "lease_file=" << (dir / "leases").string() << "\nuuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
            << "allow 1024-65535 198.51.100.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n";
        daemon_ = std::make_unique<test_support::ChildProcess>(
            "/usr/sbin/ip", std::vector<std::string>{"netns", "exec", router_, "/usr/sbin/miniupnpd", "-d", "-f",
                                                     (dir / "miniupnpd.conf").string(), "-P",
                                                     (dir / "miniupnpd.pid").string()});
        ready_ = eventually([&] { return output_of("ip netns exec " + router_ + " ss -lun").find(":1900 ") != std::string::npos; }, 5s, 50ms);
    }
    ~RouterNetwork() {
        if (daemon_) daemon_->kill();
        daemon_.reset();
        for (const auto& name : {router_, host_, wan_}) run({"/usr/sbin/ip", "netns", "del", name});
    }

    bool ready() const { return ready_; }
    const std::string& host_namespace() const { return host_; }
    std::string prerouting() const {
        return output_of("ip netns exec " + router_ + " nft list chain inet filter prerouting_miniupnpd");
    }

private:
    std::string tag_, router_, host_, wan_;
    std::unique_ptr<test_support::ChildProcess> daemon_;
    bool ready_ = false;
};

// Moves the calling thread (and what it starts from then on) into a namespace; back at the end.
class InNamespace {
public:
    explicit InNamespace(const std::string& name)
        : home_(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) ::close(target);
    }
    ~InNamespace() {
        if (entered_) ::setns(home_, CLONE_NEWNET);
        if (home_ >= 0) ::close(home_);
    }
    bool entered() const { return entered_; }

private:
    int home_;
    bool entered_ = false;
};

struct HostRun {
    std::string status;
    std::string prerouting_while_running;
    std::string log;
    std::string prerouting_after;
};

// Fails at once (a fatal failure) when a step the rest needs fails.
void pair_run_and_stop(const RouterNetwork& network, const std::filesystem::path& dir, HostRun& result) {
    InNamespace inside(network.host_namespace());
    ASSERT_TRUE(inside.entered());
    auto backend = local_backend::LocalBackend::start({});
    ASSERT_TRUE(backend);
    const std::filesystem::path config = dir / "host";
    const std::filesystem::path events = dir / "run";
    std::filesystem::create_directories(events);
    ::unsetenv("QUILLMARSH_DISABLE_PORT_MAPPING");
    const std::vector<std::pair<const char*, std::string>> environment = {
        {"QUILLMARSH_CONFIG_DIR", config.string()},
        {"SSL_CERT_FILE", (*backend)->ca_path().string()},
        {"XDG_RUNTIME_DIR", events.string()},
        {"QUILLMARSH_TICKET_PUBLIC_KEY", local_backend::ticket_public_key(local_backend::test_ticket_signing_key())},
        {"QUILLMARSH_DEVICE_KEY_LABEL", std::string(local_backend::kTestDeviceKeyLabel)},
        {"QUILLMARSH_EXTRA_ROOT_CERTS", (*backend)->ca_path().string()},
        {"QUILLMARSH_STUN_URLS", "stun:127.0.0.1:9"},
        {"QUILLMARSH_PROBE_STUN_SERVERS", ""},
    };
    for (const auto& [name, value] : environment) ::setenv(name, value.c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
    const auto paired = test_support::run_program(
        QUILLMARSH_HOST_PROGRAM, {"pair", (*backend)->state().issue_pairing_code(), "--json", "--api", (*backend)->origin()});
    ASSERT_EQ(paired.exit_code, 0) << paired.error_output;
    test_support::ChildProcess host(QUILLMARSH_HOST_PROGRAM, {"run", "--background"});
    const auto status_file = config / "runtime-status.json";
    eventually([&] { return text_of(status_file).find("\"state\":\"anywhere\"") != std::string::npos; });
    result.status = text_of(status_file);
    result.prerouting_while_running = network.prerouting();
    const bool stopped = eventually(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(events)) {
                const std::string stem = entry.path().stem().string();
                if (stem.starts_with("Quillmarsh-stop-")) return platform::StopEvent::set_named(stem).has_value();
            }
            return false;
        });
    ASSERT_TRUE(stopped) << "no stop event of the host";
    EXPECT_EQ(host.wait(), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(config)) {
        if (entry.path().filename() == "host.log") result.log = text_of(entry.path());
    }
    result.prerouting_after = network.prerouting();
}

class PortMappingAcceptance : public ::testing::TestWithParam<bool> {};

TEST_P(PortMappingAcceptance, MapsPublishesAndReleasesBehindMiniupnpd) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/sbin/miniupnpd") || !std::filesystem::exists("/usr/sbin/nft")) {
        GTEST_SKIP() << "needs root, miniupnpd and nft";
    }
    const bool nat_pmp = GetParam();
    testing::TempDir dir;
    RouterNetwork network(dir.path(), nat_pmp);
    ASSERT_TRUE(network.ready());
    HostRun run;
    ASSERT_NO_FATAL_FAILURE(pair_run_and_stop(network, dir.path(), run));
    const std::string method = nat_pmp ? "pcp" : "upnp";
    EXPECT_NE(run.status.find("{\"state\":\"anywhere\",\"method\":\"" + method +
                              "\",\"publicAddress\":\"100.128.0.1:47821\",\"port\":47821,"),
              std::string::npos)
        << run.status << run.log;
    EXPECT_NE(run.status.find("\"doubleNat\":false"), std::string::npos) << run.status;
    EXPECT_NE(run.prerouting_while_running.find("198.51.100.2:47821"), std::string::npos) << run.prerouting_while_running;
    EXPECT_NE(run.log.find("router no longer forwards UDP 100.128.0.1:47821"), std::string::npos) << run.log;
    EXPECT_EQ(run.prerouting_after.find("dnat"), std::string::npos) << run.prerouting_after;
}

INSTANTIATE_TEST_SUITE_P(Protocols, PortMappingAcceptance, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pcp" : "UpnpOnly"; });

}  // namespace
}  // namespace quillmarsh
