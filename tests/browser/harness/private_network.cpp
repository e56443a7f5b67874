#include "private_network.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillmarsh::tests::browser {
namespace {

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

}  // namespace

Result<void> enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) {
        int as_root = errno;
        // Without root, a user namespace of our own grants what the network namespace needs.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return fail(Error::from_errno(as_root).context("could not make a network namespace"));
        }
    }
    const std::vector<std::vector<std::string>> setup{
        {"link", "set", "lo", "up"},
        {"link", "add", "qm0", "type", "veth", "peer", "name", "qm1"},
        {"addr", "add", std::string(kPrivateAddress) + "/24", "dev", "qm0"},
        {"link", "set", "qm1", "up"},
        {"link", "set", "qm0", "up"},
        {"route", "add", "default", "dev", "qm0"},
    };
    for (const auto& args : setup) {
        if (auto done = run_ip(args); !done) return with_context(std::move(done), "could not set up the private network");
    }
    return {};
}

}  // namespace quillmarsh::tests::browser
