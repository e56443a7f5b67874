#include "quillmarsh/platform/process_modules.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::platform {
namespace {

TEST(ModulesFromMaps, EachExecutableFileOnceInAddressOrder) {
    const std::string maps =
        "55d0c0a00000-55d0c0a02000 r--p 00000000 08:01 131 /opt/q/quillmarsh-host\n"
        "55d0c0a02000-55d0c0a08000 r-xp 00002000 08:01 131 /opt/q/quillmarsh-host\n"
        "55d0c0c00000-55d0c0c21000 rw-p 00000000 00:00 0                          [heap]\n"
        "7f0000000000-7f0000001000 r-xp 00000000 00:00 0 \n"
        "7f1000000000-7f1000100000 r-xp 00028000 08:01 77 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
        "7f1000200000-7f1000300000 r-xp 00128000 08:01 77 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
        "7f2000000000-7f2000001000 rw-p 00000000 08:01 90 /usr/lib/locale/C.utf8/LC_CTYPE\n"
        "7f3000000000-7f3000001000 r-xp 00000000 08:01 91 /opt/q/with space.so (deleted)\n"
        "7f4000000000-7f4000001000 r-xs 00000000 00:01 92 /memfd:payload (deleted)\n"
        "7ffd00000000-7ffd00002000 r-xp 00000000 00:00 0                          [vdso]\n"
        "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]";
    EXPECT_EQ(modules_from_maps(maps),
              (std::vector<std::filesystem::path>{"/opt/q/quillmarsh-host", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                                                  "/opt/q/with space.so (deleted)", "/memfd:payload (deleted)"}));
    EXPECT_TRUE(modules_from_maps("").empty());
}

TEST(ProcessModules, AnotherProcesssEnvironmentAndModulesAreItsOwn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        char* const environment[] = {const_cast<char*>("LD_MARK=1"), const_cast<char*>("PLAIN=yes"), nullptr};
        ::execve("/bin/sleep", arguments, environment);
        ::_exit(127);
    }
    const auto sleep = std::filesystem::canonical("/bin/sleep");
    // After the exec the loader maps the C library a moment after the image.
    auto sleep_with_libc = [&] {
        auto modules = process_modules(pid).value_or(std::vector<std::filesystem::path>{});
        return !modules.empty() && modules.front() == sleep &&
               std::any_of(modules.begin(), modules.end(),
                           [](const auto& module) { return module.filename().string().starts_with("libc.so"); });
    };
    EXPECT_TRUE(quillmarsh::testing::eventually(sleep_with_libc));

    EXPECT_EQ(process_environment(pid).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"LD_MARK=1", "PLAIN=yes"}));

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(process_environment(pid));
    EXPECT_FALSE(process_modules(pid));
}

}  // namespace
}  // namespace quillmarsh::platform
