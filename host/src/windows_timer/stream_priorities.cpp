#include "windows_timer/stream_priorities.hpp"

#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "quillmarsh/platform/stream_priority.hpp"

namespace quillmarsh::host::windows_timer {

struct GpuPriorityReply {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> granted;
    platform::PipeConnection pipe;
    std::thread reader;

    // Shuts the socket so a reader still waiting ends, then joins it; the pipe closes with the last share.
    ~GpuPriorityReply() {
        if (pipe.is_open()) ::shutdown(pipe.fd(), SHUT_RDWR);
        if (reader.joinable()) reader.join();
    }
};

namespace {

using namespace std::chrono_literals;

inline constexpr log::Target kLog{"quillmarsh_host::windows_timer"};
constexpr int kHighGpuClass = 4;
constexpr int kRealtimeGpuClass = 5;
constexpr std::string_view kNotRunning =
    "the Quillmarsh priority service is not running: GPU priority stays at high, so a game that keeps the graphics card "
    "busy makes the stream stutter (run the Quillmarsh installer again to repair it)";

// The body of the reply reader: one byte, 'R' or anything else.
void read_reply(GpuPriorityReply& reply) {
    std::uint8_t byte[1] = {0};
    auto n = reply.pipe.read_some(byte);
    const bool granted = n && *n == 1 && byte[0] == platform::kGpuPriorityGranted;
    {
        std::lock_guard lock(reply.mutex);
        reply.granted = granted;
    }
    reply.answered.notify_all();
}

bool start_priority_service() {
    auto manager = platform::ServiceManager::open(false);
    if (!manager) return false;
    auto service = manager->open_service("QuillmarshPriority", false);
    if (!service) return false;
    (void)service->start();
    for (int i = 0; i < 10; ++i) {
        auto status = service->query_status();
        if (status && status->current_state == platform::ServiceState::Running) return true;
        std::this_thread::sleep_for(300ms);
    }
    return false;
}

// The pipe, starting the service first when it is missing; a server that is not the system counts as missing.
std::optional<platform::PipeConnection> open_gpu_priority_pipe() {
    if (auto pipe = platform::connect_pipe(platform::kGpuPriorityPipe)) return std::move(*pipe);
    if (!start_priority_service()) return std::nullopt;
    log::info(kLog, "started the Quillmarsh priority service (it was not running)");
    for (int i = 0; i < 10; ++i) {
        if (auto pipe = platform::connect_pipe(platform::kGpuPriorityPipe)) return std::move(*pipe);
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

bool realtime_asked() {
    const char* value = std::getenv("QUILLMARSH_GPU_PRIORITY");
    if (value == nullptr) return false;
    return ascii::equals_ignoring_case(value, "realtime");
}

// True when the service holds realtime for the host.
bool ask_priority_service(PriorityGuard& guard) {
    auto pipe = open_gpu_priority_pipe();
    if (!pipe) {
        log_priority_service_note(kNotRunning);
        return false;
    }
    auto reply = std::make_shared<GpuPriorityReply>();
    reply->pipe = std::move(*pipe);
    try {
        reply->reader = std::thread([&r = *reply] { read_reply(r); });
    } catch (const std::system_error&) {
        log_priority_service_note("the Quillmarsh priority service did not answer");
        return false;
    }
    std::unique_lock lock(reply->mutex);
    const bool answered = reply->answered.wait_for(lock, 1s, [&] { return reply->granted.has_value(); });
    const bool granted = answered && *reply->granted;
    lock.unlock();
    if (granted) {
        log::info(kLog, "GPU priority while streaming: realtime (Quillmarsh priority service)");
        guard.gpu_pipe = std::move(reply);
        return true;
    }
    if (answered) {
        log_priority_service_note("the Quillmarsh priority service refused Realtime for this host");
        return false;
    }
    // A late answer may still grant realtime: the pipe stays with the guard until release, so the
    // service does not reset the class under the host's own setting.
    log_priority_service_note("the Quillmarsh priority service did not answer");
    guard.gpu_pipe = std::move(reply);
    return false;
}

void set_gpu_class_directly(PriorityGuard& guard) {
    int previous = 2;
    if (platform::own_gpu_priority_class(previous) != platform::kStatusSuccess) previous = 2;
    guard.previous_gpu_class = previous;
    const bool realtime = realtime_asked();
    for (const int priority_class : {kRealtimeGpuClass, kHighGpuClass}) {
        if (priority_class == kRealtimeGpuClass && !realtime) continue;
        const std::uint32_t status = platform::set_own_gpu_priority_class(priority_class);
        if (status == platform::kStatusSuccess) {
            log::info(kLog, "GPU priority while streaming: {}", priority_class == kRealtimeGpuClass ? "realtime" : "high");
            guard.restore_gpu_class = true;
            return;
        }
        log::warn(kLog, "the GPU refused the host's priority {} while streaming (NTSTATUS {:#x})", priority_class, status);
    }
}

struct Holders {
    std::mutex mutex;
    int count = 0;
    std::optional<RaisedPriorities> raised;
};

Holders& holders() {
    static Holders h;
    return h;
}

}  // namespace

void log_priority_service_note(std::string_view text) {
    static const bool packaged = platform::has_package_identity();
    if (packaged) {
        log::debug(kLog, "{}", text);
    } else {
        log::warn(kLog, "{}", text);
    }
}

RaisedPriorities raise_stream_priorities() {
    RaisedPriorities raised{.timer = {}};
    PriorityGuard& guard = raised.guard;
    const std::uint32_t previous = platform::process_priority_class();
    guard.previous_process_class = previous == 0 ? platform::kNormalPriorityClass : previous;
    if (!platform::set_process_priority_class(platform::kHighPriorityClass)) {
        log::warn(kLog, "could not raise the host's priority while streaming");
    }
    if (!platform::enable_mmcss(true)) log::debug(kLog, "the compositor's multimedia scheduling is unavailable");
    if (!ask_priority_service(guard)) set_gpu_class_directly(guard);
    if (const std::uint32_t result = platform::time_begin_period(1); result != 0) {
        raised.timer = fail(fmt::format("Windows rejected the 1 ms timer request ({})", result));
    }
    return raised;
}

void restore_priorities(PriorityGuard guard) {
    guard.gpu_pipe.reset();
    (void)platform::set_process_priority_class(guard.previous_process_class);
    (void)platform::enable_mmcss(false);
    if (guard.restore_gpu_class) (void)platform::set_own_gpu_priority_class(guard.previous_gpu_class);
}

PriorityHold hold_stream_priorities() {
    Holders& h = holders();
    std::lock_guard lock(h.mutex);
    if (h.count++ == 0) h.raised.emplace(raise_stream_priorities());
    return PriorityHold{.timer = h.raised->timer};
}

void release_stream_priorities() {
    Holders& h = holders();
    std::lock_guard lock(h.mutex);
    if (h.count == 0 || --h.count > 0) return;
    RaisedPriorities raised = std::move(*h.raised);
    h.raised.reset();
    if (raised.timer) (void)platform::time_end_period(1);
    restore_priorities(std::move(raised.guard));
}

}  // namespace quillmarsh::host::windows_timer
