#include "capture/sign_in_capture.hpp"

#include <atomic>
#include <future>
#include <limits>

#include "capture/capture_gpu.hpp"
#include "capture/picture_size_rules.hpp"
#include "capture/sign_in_request.hpp"
#include "display/monitors.hpp"
#include "ports/displays.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::host::capture {

namespace {

constexpr log::Target kLog{"quillmarsh_host::capture::windows_secure"};


enum EndState : std::uint8_t { kRunning = 0, kEnded = 1, kSignInScreenGone = 2 };

struct ReaderShared {
    std::atomic<bool> stop{false};
    std::atomic<std::uint8_t> end_state{kRunning};
};

struct Reader {
    platform::PipeConnection pipe;
    SignInRequest request;
    PictureSender sender;
    std::optional<d3d11::DevicePair> gpu;
    std::shared_ptr<ReaderShared> shared;
    std::shared_ptr<std::promise<bool>> first_answer;
};

std::uint32_t u32_at(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool read_full(const platform::PipeConnection& pipe, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        auto n = pipe.read_some({data, std::min(size, kSignInReadLimit)});
        if (!n || *n == 0) return false;
        data += *n;
        size -= *n;
    }
    return true;
}

enum class LoopEnd { Stopped, PipeEnded, Refused };

LoopEnd read_frames(Reader& r, std::uint64_t& pictures, bool& answered) {
    std::vector<std::uint8_t> buffer;
    for (;;) {
        if (r.shared->stop.load() || r.sender.receiver_count() == 0) return LoopEnd::Stopped;
        std::uint8_t header[kSignInHeaderBytes];
        if (!read_full(r.pipe, header, sizeof header)) return LoopEnd::PipeEnded;
        const std::uint8_t kind = header[0];
        if (u32_at(header + 1) != r.request.dw || u32_at(header + 5) != r.request.dh || kind > 1) {
            log::warn(kLog, "the sign-in screen's helper sent an unexpected answer");
            return LoopEnd::Refused;
        }
        if (!answered) {
            answered = true;
            r.first_answer->set_value(true);
        }
        if (kind == 0) continue;
        buffer.resize(std::size_t{r.request.dw} * r.request.dh * 4);
        if (!read_full(r.pipe, buffer.data(), buffer.size())) return LoopEnd::PipeEnded;
        PictureData data;
        if (r.gpu) {
            auto uploaded = upload_bgra(*r.gpu, r.request.dw, r.request.dh, buffer);
            if (!uploaded) {
                log::warn(kLog, "sign-in screen picture to the GPU: {}", uploaded.error());
                return LoopEnd::Refused;
            }
            data = std::move(*uploaded);
        } else {
            data = std::make_shared<const std::vector<std::uint8_t>>(buffer);
        }
        ++pictures;
        (void)r.sender.publish({std::move(data), runtime::now(), pictures, r.request.dw, r.request.dh});
    }
}

void secure_screen_reader(Reader r) {
    std::uint64_t pictures = 0;
    bool answered = false;
    const LoopEnd end = read_frames(r, pictures, answered);
    if (!answered) r.first_answer->set_value(false);
    log::info(kLog, "the sign-in screen's pictures ended ({} pictures)", pictures);
    const bool gone = end == LoopEnd::PipeEnded && answered && !r.shared->stop.load();
    r.gpu.reset();
    { auto closing = std::move(r.sender); }
    r.pipe.close();
    if (gone) ports::sign_in_capture_ended().store(true);  // the session's sign-in screen watcher takes it
    r.shared->end_state.store(gone ? kSignInScreenGone : kEnded);
}

class SignInScreenCapture final : public CaptureSource {
public:
    SignInScreenCapture(PictureReceiver receiver, std::shared_ptr<ReaderShared> shared, SignInRequest request,
                        std::optional<d3d11::DevicePair> gpu)
        : receiver_(std::move(receiver)), shared_(std::move(shared)), request_(request), gpu_(std::move(gpu)) {}
    ~SignInScreenCapture() override { shared_->stop.store(true); }

    PictureReceiver subscribe() override { return receiver_; }
    PictureSize picture_size() const override { return {request_.dw, request_.dh}; }
    PictureSize source_size() const override { return {request_.w, request_.h}; }
    std::optional<d3d11::DevicePair> gpu_device() const override { return gpu_; }
    bool has_stopped() const override { return shared_->end_state.load() != kRunning; }
    bool left_sign_in_screen() const override { return shared_->end_state.load() == kSignInScreenGone; }

private:
    PictureReceiver receiver_;
    std::shared_ptr<ReaderShared> shared_;
    SignInRequest request_;
    std::optional<d3d11::DevicePair> gpu_;
};

Result<SignInRequest> choose_rectangle(const CaptureOptions& options) {
    auto monitors = display::list_monitors_ordered();
    if (!monitors) return fail(std::move(monitors.error()).context("monitor enumeration"));
    SignInRequest request;
    if (options.display != display::kAllDisplays) {
        if (monitors->empty()) return fail("no display to show");
        const auto& e = options.display < monitors->size() ? (*monitors)[options.display].entry : monitors->front().entry;
        request = {e.x, e.y, e.width, e.height};
        PictureSize size = one_display_size(e.width, e.height, options.max_height);
        if (!options.gpu_pictures) size = cpu_picture_size(size);
        request.dw = size.width;
        request.dh = size.height;
        return request;
    }
    std::int64_t left = std::numeric_limits<std::int64_t>::max(), top = left;
    std::int64_t right = std::numeric_limits<std::int64_t>::min(), bottom = right;
    for (const auto& m : *monitors) {
        if (m.entry.width == 0 || m.entry.height == 0) continue;
        left = std::min<std::int64_t>(left, m.entry.x);
        top = std::min<std::int64_t>(top, m.entry.y);
        right = std::max<std::int64_t>(right, std::int64_t{m.entry.x} + m.entry.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{m.entry.y} + m.entry.height);
    }
    constexpr std::int64_t kU32 = std::numeric_limits<std::uint32_t>::max();
    if (left > right || right - left > kU32 || bottom - top > kU32) return fail("no displays");
    request = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::uint32_t>(right - left),
               static_cast<std::uint32_t>(bottom - top)};
    const PictureSize size = all_displays_size(request.w, request.h, options.max_height);
    request.dw = size.width;
    request.dh = size.height;
    return request;
}

Result<platform::PipeConnection> open_secure_screen() {
    auto pipe = platform::connect_pipe(platform::kSecureScreenPipe);
    if (pipe) return pipe;
    if (pipe.error().has_kind(ErrorKind::PermissionDenied)) {
        return fail("a pipe named like the Quillmarsh priority service's is not SYSTEM's");
    }
    return fail(fmt::format("the Quillmarsh priority service does not show the sign-in screen (error {})",
                            pipe.error().links().back().message));
}

}  // namespace


Result<std::unique_ptr<CaptureSource>> start_sign_in_capture(const CaptureOptions& options) {
    auto request = choose_rectangle(options);
    if (!request) return fail(std::move(request.error()));
    if (!request_allowed(*request)) {
        return fail(fmt::format("cannot show the sign-in screen at {}x{}", request->dw, request->dh));
    }
    auto pipe = open_secure_screen();
    if (!pipe) return fail(std::move(pipe.error()));
    const auto bytes = encode_sign_in_request(*request);
    if (!pipe->write_all(bytes)) return fail("the Quillmarsh priority service hung up");
    std::optional<d3d11::DevicePair> gpu;
    if (options.gpu_pictures) {
        auto device = d3d11::create_device();
        if (!device) return fail(std::move(device.error()).context("D3D11 device for the sign-in screen"));
        auto ready = create_capture_gpu(*device);
        if (!ready) return fail(std::move(ready.error()));
        gpu = *ready;
    }
    auto [sender, receiver] = picture_channel();
    auto shared = std::make_shared<ReaderShared>();
    auto first_answer = std::make_shared<std::promise<bool>>();
    auto answer = first_answer->get_future();
    Reader reader{std::move(*pipe), *request, std::move(sender), gpu, shared, first_answer};
    try {
        runtime::spawn_named_thread("capture-sign-in", [reader = std::move(reader)]() mutable {
            secure_screen_reader(std::move(reader));
        }).detach();
    } catch (const std::system_error& e) {
        return fail(Error::from_errno(e.code().value()));
    }
    if (answer.wait_for(kSignInFirstAnswerLimit) != std::future_status::ready || !answer.get()) {
        shared->stop.store(true);
        return fail("the Quillmarsh priority service does not show the sign-in screen now");
    }
    log::info(kLog, "showing the sign-in screen through the priority service: {}x{} at ({}, {}), streamed at {}x{}",
              request->w, request->h, request->x, request->y, request->dw, request->dh);
    return std::make_unique<SignInScreenCapture>(std::move(receiver), std::move(shared), *request, std::move(gpu));
}

}  // namespace quillmarsh::host::capture
