#include "quillmarsh/platform/simulated_machine.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "quillmarsh/platform/machine_store.hpp"

namespace quillmarsh::platform {
namespace {

using store::store_folder;

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::filesystem::path lock_file(std::uint32_t session) { return store_folder() / "locked" / std::to_string(session); }
std::filesystem::path gpu_file(pid_t pid) { return store_folder() / "gpu" / std::to_string(pid); }

// The pid behind a pidfd, from its fdinfo; none once the process has ended.
std::optional<pid_t> pidfd_pid(int pidfd) {
    auto info = store::read_text(fmt::format("/proc/self/fdinfo/{}", pidfd));
    if (!info) return std::nullopt;
    auto at = info->find("\nPid:\t");
    if (at == std::string::npos) return std::nullopt;
    auto start = at + 6;
    auto end = info->find('\n', start);
    auto pid = parse_number<int>(std::string_view(*info).substr(start, end - start));
    if (!pid || *pid <= 0) return std::nullopt;
    return *pid;
}

bool pidfd_alive(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0; }

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(std::string_view in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i])) << (8 * i);
    return value;
}

}  // namespace

std::optional<std::uint32_t> process_session_id(pid_t pid) {
    if (pid == ::getpid()) {
        if (const char* helper = std::getenv(simulated_machine::kHelperSessionVariable)) {
            return parse_number<std::uint32_t>(helper);
        }
    }
    pid_t session = ::getsid(pid);
    if (session < 0) return std::nullopt;
    return static_cast<std::uint32_t>(session);
}

bool session_locked(std::uint32_t session) { return store::read_text(lock_file(session)).value_or("") == "locked"; }

std::optional<std::string> input_desktop_name() {
    auto name = store::read_text(store_folder() / "input-desktop");
    if (!name) return std::string("Default");
    if (name->empty()) return std::nullopt;
    return name;
}

std::optional<std::filesystem::path> foreground_image() {
    auto image = store::read_text(store_folder() / "foreground");
    if (!image || image->empty()) return std::nullopt;
    return std::filesystem::path(*image);
}

Result<void> set_gpu_priority_class(int pidfd, int priority_class) {
    auto pid = pidfd_pid(pidfd);
    if (!pid) return fail("the process has ended");
    auto start = store::process_start_time(*pid);
    // Checked after reading the start time: the pid still names the pidfd's process.
    if (!start || !pidfd_alive(pidfd)) return fail("the process has ended");
    if (!store::write_text(gpu_file(*pid), fmt::format("{} {}", priority_class, *start))) {
        return fail("could not record the GPU priority");
    }
    return {};
}

namespace simulated_machine {

void set_session_locked(std::uint32_t session, bool locked) {
    store::write_text(lock_file(session), locked ? "locked" : "unlocked");
}

void set_input_desktop(std::optional<std::string> name) {
    store::write_text(store_folder() / "input-desktop", name.value_or(""));
}

void set_foreground_image(std::optional<std::filesystem::path> image) {
    store::write_text(store_folder() / "foreground", image ? image->string() : "");
}

std::optional<int> gpu_priority_class(pid_t pid) {
    auto text = store::read_text(gpu_file(pid));
    if (!text) return std::nullopt;
    auto space = text->find(' ');
    if (space == std::string::npos) return std::nullopt;
    auto start = parse_number<unsigned long long>(std::string_view(*text).substr(space + 1));
    if (!start || store::process_start_time(pid) != start) return std::nullopt;
    return parse_number<int>(std::string_view(*text).substr(0, space));
}

void set_virtual_screen(const ScreenPicture& picture) {
    std::string bytes;
    put_u32(bytes, picture.width);
    put_u32(bytes, picture.height);
    bytes.append(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
    store::write_text(store_folder() / "screen", bytes);
}

std::optional<ScreenPicture> virtual_screen() {
    auto bytes = store::read_text(store_folder() / "screen");
    if (!bytes || bytes->size() < 8) return std::nullopt;
    ScreenPicture picture{get_u32(*bytes), get_u32(std::string_view(*bytes).substr(4)), {}};
    if (bytes->size() - 8 != std::size_t{picture.width} * picture.height * 4) return std::nullopt;
    picture.pixels.assign(bytes->begin() + 8, bytes->end());
    return picture;
}

void record_input(std::string_view line) {
    const auto path = store_folder() / "input.log";
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = std::string(line) + "\n";
    [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());  // one append per line
    ::close(fd);
}

std::vector<std::string> recorded_input() {
    std::vector<std::string> lines;
    std::istringstream text(store::read_text(store_folder() / "input.log").value_or(""));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

}  // namespace simulated_machine
}  // namespace quillmarsh::platform
