// quillmarsh_hostw: starts the packaged app beside it, else the host beside it, in the background,
// never waits for it, prints nothing and always ends with 0.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

extern char** environ;

namespace {

// The folder of this program, with its trailing "/"; empty when it cannot be read.
std::string own_folder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return {};
    std::string text(path, static_cast<std::size_t>(length));
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// Metadata that can be read (links followed) counts as present.
bool present(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The app keeps the launcher's standard handles; the host, a console program, runs without a
// console: on this machine, standard streams on /dev/null and a session of its own.
void start(const std::string& program, char* const* argv, bool without_console) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (without_console) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    pid_t child = 0;
    (void)::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

int main() {
    const std::string folder = own_folder();
    if (folder.empty()) return 0;
    std::string app = folder + "Quillmarsh";
    if (present(app)) {
        char background[] = "--background";
        char* const argv[] = {app.data(), background, nullptr};
        start(app, argv, false);
        return 0;
    }
    std::string host = folder + "quillmarsh-host";
    char run[] = "run";
    char background[] = "--background";
    char* const argv[] = {host.data(), run, background, nullptr};
    start(host, argv, true);
    return 0;
}
