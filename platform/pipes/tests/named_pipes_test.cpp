#include "quillmarsh/platform/named_pipes.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::platform {
namespace {

class NamedPipes : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUILLMARSH_PIPE_DIR", (dir_ / "pipes").c_str(), 1);
        ::unsetenv("QUILLMARSH_SYSTEM_UID");
    }
    void TearDown() override { ::unsetenv("QUILLMARSH_SYSTEM_UID"); }
    testing::TempDir dir_;
};

TEST_F(NamedPipes, SocketIsNamedByTheLastPartOfThePipeName) {
    EXPECT_EQ(pipe_socket_path(kGpuPriorityPipe), dir_ / "pipes" / "quillmarsh-gpu-priority");
    EXPECT_EQ(pipe_socket_path("plain"), dir_ / "pipes" / "plain");
}

TEST_F(NamedPipes, ClientAndServerExchangeBytesAndTheServerKnowsTheClient) {
    auto server = PipeServer::create(kSecureInputPipe);
    ASSERT_TRUE(server) << server.error().chain_text();
    struct stat info{};
    ASSERT_EQ(::stat(pipe_socket_path(kSecureInputPipe).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_uid, 0u);

    auto client = connect_pipe(kSecureInputPipe);
    ASSERT_TRUE(client) << client.error().chain_text();
    auto accepted = server->accept();
    ASSERT_TRUE(accepted);
    const std::uint8_t hello[] = {1, 2, 3};
    ASSERT_TRUE(client->write_all(hello));
    std::uint8_t got[3] = {};
    ASSERT_TRUE(accepted->read_exact(got));
    EXPECT_EQ(got[2], 3);

    auto identity = pipe_client_identity(*accepted);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->pid, ::getpid());
    EXPECT_EQ(identity->uid, ::getuid());
    auto image = process_image(identity->pid);
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, std::filesystem::read_symlink("/proc/self/exe"));
    auto pidfd = pipe_client_pidfd(*accepted);
    ASSERT_TRUE(pidfd) << pidfd.error().chain_text();
    ::close(*pidfd);

    client->close();
    std::uint8_t more[1];
    auto end = accepted->read_some(more);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, 0u);
    EXPECT_FALSE(accepted->write_all(hello)) << "a write to a closed pipe fails instead of raising SIGPIPE";
}

// Whether a child running as `uid` with only `groups` can open the pipe.
bool connects_as(uid_t uid, std::vector<gid_t> groups, std::string_view pipe_name) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        ::_exit(connect_pipe(pipe_name) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(NamedPipes, OnlyTheClientsGroupMayOpenThePipe) {
    ::chmod(dir_.path().c_str(), 0755);
    auto server = PipeServer::create(kSecureScreenPipe, 4321);
    ASSERT_TRUE(server) << server.error().chain_text();
    struct stat info{};
    ASSERT_EQ(::stat(pipe_socket_path(kSecureScreenPipe).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 4321u);
    EXPECT_TRUE(connects_as(65534, {4321}, kSecureScreenPipe));
    EXPECT_FALSE(connects_as(65534, {}, kSecureScreenPipe));
}

TEST_F(NamedPipes, ALiveServerKeepsTheNameAndItsEndFreesIt) {
    auto first = PipeServer::create(kSecureScreenPipe);
    ASSERT_TRUE(first);
    auto second = PipeServer::create(kSecureScreenPipe);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().has_kind(ErrorKind::AlreadyExists));
    { auto gone = std::move(*first); }
    EXPECT_FALSE(std::filesystem::exists(pipe_socket_path(kSecureScreenPipe)));
    EXPECT_TRUE(PipeServer::create(kSecureScreenPipe));
}

TEST_F(NamedPipes, AFileLeftByADeadServerIsReplaced) {
    const auto path = pipe_socket_path(kGpuPriorityPipe);
    std::filesystem::create_directories(path.parent_path());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);  // bound, never listening: what a crashed server leaves
    auto server = PipeServer::create(kGpuPriorityPipe);
    ASSERT_TRUE(server) << server.error().chain_text();
    EXPECT_TRUE(connect_pipe(kGpuPriorityPipe));
}

TEST_F(NamedPipes, AClientRefusesAServerThatIsNotTheSystem) {
    auto server = PipeServer::create(kGpuPriorityPipe);
    ASSERT_TRUE(server);
    ::setenv("QUILLMARSH_SYSTEM_UID", "4321", 1);
    auto client = connect_pipe(kGpuPriorityPipe);
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().has_kind(ErrorKind::PermissionDenied));
}

TEST_F(NamedPipes, NoServerIsNotFound) {
    auto client = connect_pipe(kGpuPriorityPipe);
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().has_kind(ErrorKind::NotFound));
}

TEST_F(NamedPipes, TheImageOfADeletedExecutableIsRefused) {
    const auto copy = dir_ / "sleeper";
    std::filesystem::copy_file("/bin/sleep", copy);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(copy.c_str(), "sleeper", "30", nullptr);
        ::_exit(127);
    }
    for (int i = 0; i < 1000 && process_image(pid).value_or("") != copy; ++i) ::usleep(1000);
    EXPECT_EQ(process_image(pid).value_or(""), copy);
    std::filesystem::remove(copy);
    EXPECT_FALSE(process_image(pid));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace quillmarsh::platform
