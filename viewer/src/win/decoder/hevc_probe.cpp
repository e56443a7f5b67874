#include "win/decoder/hevc_probe.hpp"

#include <exception>
#include <thread>

#include "main/test_hooks.hpp"
#include "quillmarsh/platform/gpu_device.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::viewer::decoder {

namespace d3d11 = platform::d3d11;

bool create_decoder_device() {
    auto pair = d3d11::create_device();
    if (!pair || !pair->device) return false;
    for (auto profile : pair->device->video_decoder_profiles()) {
        if (profile == d3d11::VideoDecoderProfile::HevcVldMain &&
            pair->device->check_video_decoder_format(profile, d3d11::Format::NV12)) {
            return true;
        }
    }
    return false;
}

bool probe_hevc_decoder() {
    bool answer = false;
    // A thread that cannot start ends the program, as the caller cannot go on without an answer.
    std::thread probe = runtime::spawn_named_thread("hevc probe", [&answer] {
        main::run_thread_crash_hook(main::CrashMoment::HevcProbe);
        try {
            answer = create_decoder_device();
        } catch (...) {
            answer = false;
        }
    });
    probe.join();
    return answer;
}

}  // namespace quillmarsh::viewer::decoder
