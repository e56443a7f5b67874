#include "quillmarsh/test_support/private_network.hpp"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quillmarsh/test_support/child_process.hpp"

extern char** environ;

namespace quillmarsh::test_support {
namespace {

Result<void> write_file(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(Error::from_errno(errno).context(fmt::format("could not open {}", path)));
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int err = errno;
    ::close(fd);
    if (!written) return fail(Error::from_errno(err).context(fmt::format("could not write {}", path)));
    return {};
}

Result<void> run_ip(std::vector<std::string> args) {
    std::string program = ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0) {
        return fail(Error::from_errno(rc).context("could not run ip (iproute2)"));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (std::size_t i = 1; i < args.size(); ++i) command += (i > 1 ? " " : "") + args[i];
        return fail(fmt::format("'ip {}' failed", command));
    }
    return {};
}

// Root inside a fresh user namespace, so that `ip` keeps its capabilities there.
Result<void> become_namespace_root(uid_t uid, gid_t gid) {
    for (auto [file, text] : {std::pair{"/proc/self/uid_map", fmt::format("0 {} 1", uid)},
                              std::pair{"/proc/self/setgroups", std::string("deny")},
                              std::pair{"/proc/self/gid_map", fmt::format("0 {} 1", gid)}}) {
        if (auto written = write_file(file, text); !written) return written;
    }
    return {};
}

constexpr std::string_view kVethEnd = "qm0";

std::string private_prefix() { return std::string(kPrivateAddress) + "/24"; }

}  // namespace

Result<void> enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) {
        int as_root = errno;
        // Without root, a user namespace of our own grants what the network namespace needs.
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return fail(Error::from_errno(as_root).context("could not make a network namespace"));
        }
        if (auto mapped = become_namespace_root(uid, gid); !mapped) return mapped;
    }
    const std::vector<std::vector<std::string>> setup{
        {"link", "set", "lo", "up"},
        {"link", "add", std::string(kVethEnd), "type", "veth", "peer", "name", "qm1"},
        {"addr", "add", private_prefix(), "dev", std::string(kVethEnd)},
        {"link", "set", "qm1", "up"},
        {"link", "set", std::string(kVethEnd), "up"},
        {"route", "add", "default", "dev", std::string(kVethEnd)},
    };
    for (const auto& args : setup) {
        if (auto done = run_ip(args); !done) return with_context(std::move(done), "could not set up the private network");
    }
    return {};
}

Result<void> remove_private_address() { return run_ip({"addr", "del", private_prefix(), "dev", std::string(kVethEnd)}); }

// The last address's removal took the default route with it.
Result<void> restore_private_address() {
    if (auto added = run_ip({"addr", "add", private_prefix(), "dev", std::string(kVethEnd)}); !added) return added;
    return run_ip({"route", "replace", "default", "dev", std::string(kVethEnd)});
}

Result<void> drop_private_udp_outside(std::uint16_t first_port, std::uint16_t last_port) {
    const std::string program = ::access("/usr/sbin/nft", X_OK) == 0 ? "/usr/sbin/nft" : "/sbin/nft";
    const std::string range = fmt::format("{}-{}", first_port, last_port);
    for (const std::string& command :
         {std::string("add table inet quillmarsh_test"),
          std::string("add chain inet quillmarsh_test out { type filter hook output priority 0 ; policy accept ; }"),
          fmt::format("add rule inet quillmarsh_test out ip saddr {0} ip daddr {0} udp sport != {1} udp dport != {1} drop",
                      kPrivateAddress, range)}) {
        const ProgramRun run = run_program(program, {command});
        if (run.exit_code != 0) return fail(fmt::format("'nft {}' failed: {}", command, run.error_output));
    }
    return {};
}

namespace {

constexpr std::string_view kLossTable = "quillmarsh_test_loss";

std::string nft_program() { return ::access("/usr/sbin/nft", X_OK) == 0 ? "/usr/sbin/nft" : "/sbin/nft"; }
std::string tc_program() { return ::access("/usr/sbin/tc", X_OK) == 0 ? "/usr/sbin/tc" : "/sbin/tc"; }

}  // namespace

Result<void> drop_private_udp_share(unsigned percent) {
    for (const std::string& command :
         {fmt::format("add table inet {}", kLossTable),
          fmt::format("add chain inet {} out {{ type filter hook output priority 0 ; policy accept ; }}", kLossTable),
          fmt::format("add rule inet {} out meta l4proto udp numgen random mod 100 < {} drop", kLossTable, percent)}) {
        const ProgramRun run = run_program(nft_program(), {command});
        if (run.exit_code != 0) return fail(fmt::format("'nft {}' failed: {}", command, run.error_output));
    }
    return {};
}

Result<void> limit_private_rate(std::string_view rate) {
    const std::vector<std::string> args{"qdisc", "add", "dev", "lo", "root", "tbf", "rate", std::string(rate), "burst", "16kb",
                                        "latency", "400ms"};
    const ProgramRun run = run_program(tc_program(), args);
    if (run.exit_code != 0) return fail(fmt::format("'tc qdisc add ... tbf rate {}' failed: {}", rate, run.error_output));
    return {};
}

void clear_private_path() {
    (void)run_program(nft_program(), {fmt::format("delete table inet {}", kLossTable)});
    (void)run_program(tc_program(), {"qdisc", "del", "dev", "lo", "root"});
}

}  // namespace quillmarsh::test_support
