#include "quillmarsh/test_support/pulse_daemon.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quillmarsh::test_support {
namespace {

bool socket_accepts(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

std::vector<std::string> environment_with(const std::filesystem::path& dir, const std::string& server) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("PULSE_STATE_PATH=") ||
            entry.starts_with("PULSE_SERVER=") || entry.starts_with("LC_ALL=")) {
            continue;
        }
        env.emplace_back(entry);
    }
    env.push_back("HOME=" + (dir / "home").string());
    env.push_back("XDG_RUNTIME_DIR=" + (dir / "runtime").string());
    env.push_back("PULSE_STATE_PATH=" + (dir / "state").string());
    env.push_back("PULSE_SERVER=" + server);
    env.push_back("LC_ALL=C");  // pactl's answers as sink_muted reads them
    return env;
}

// Standard output goes to `output`, or nowhere without one.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::filesystem::path& output = "/dev/null") {
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs = environment;
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

}  // namespace

std::optional<PulseDaemon> PulseDaemon::start() {
    char pattern[] = "/tmp/qm-pulse-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return std::nullopt;
    const std::filesystem::path dir(pattern);
    for (const char* sub : {"home", "runtime", "state"}) std::filesystem::create_directories(dir / sub);
    const std::filesystem::path socket = dir / "native";
    const std::string server = "unix:" + socket.string();
    {
        std::ofstream config(dir / "daemon.pa");
        config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n"
               << "load-module module-null-sink sink_name=qm_speakers format=float32le rate=44100 channels=2 "
                  "sink_properties=device.description=Speakers\n"
               << "load-module module-null-sink sink_name=qm_headphones format=s16le rate=48000 channels=2 "
                  "sink_properties=device.description=Headphones\n"
               << "load-module module-device-restore\n"
               << "set-default-sink qm_speakers\n";
    }
    const pid_t pid = spawn({"pulseaudio", "-n", "-F", (dir / "daemon.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                             "--use-pid-file=no", "--disallow-exit"},
                            environment_with(dir, server));
    if (pid <= 0) {
        std::filesystem::remove_all(dir);
        return std::nullopt;
    }
    PulseDaemon daemon(pid, dir, server);
    for (int i = 0; i < 200; ++i) {
        if (socket_accepts(socket)) return std::optional<PulseDaemon>(std::move(daemon));
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            daemon.pid_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return std::nullopt;
}

bool PulseDaemon::pactl(const std::string& arguments) const { return run_pactl(arguments, "/dev/null"); }

std::optional<bool> PulseDaemon::sink_muted(const std::string& sink) const {
    const std::filesystem::path answer = dir_ / "pactl-answer";
    if (!run_pactl("get-sink-mute " + sink, answer)) return std::nullopt;
    std::ifstream file(answer);
    std::string line;
    std::getline(file, line);
    if (line == "Mute: yes") return true;
    if (line == "Mute: no") return false;
    return std::nullopt;
}

bool PulseDaemon::run_pactl(const std::string& arguments, const std::filesystem::path& output) const {
    std::vector<std::string> args{"pactl"};
    std::size_t at = 0;
    while (at < arguments.size()) {
        const std::size_t end = arguments.find(' ', at);
        args.push_back(arguments.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    const pid_t pid = spawn(args, environment_with(dir_, server_), output);
    if (pid <= 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PulseDaemon::PulseDaemon(PulseDaemon&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), dir_(std::exchange(other.dir_, {})), server_(std::move(other.server_)) {}

PulseDaemon::~PulseDaemon() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

}  // namespace quillmarsh::test_support
