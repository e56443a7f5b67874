// A stand-in for the NVIDIA encoding runtime: it fills the function table, and a worker thread per
// encoder encodes the NV12 textures with x264 or x265 and signals the completion event. Tests steer
// it through the fake_nvenc_* exports.

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "quillmarsh/platform/simulated_video_encoder.hpp"
#include "quillmarsh/gpu_encoder/nvenc_api.h"
#include "quillmarsh/platform/completion_event.h"

namespace {

using namespace quillmarsh::platform::simulated;

struct Bitstream {
    std::vector<std::uint8_t> data;
    std::uint64_t timestamp = 0;
    bool idr = false;
    bool locked = false;
};

struct Job {
    const QmGpuTextureHeader* texture;
    Bitstream* bitstream;
    void* event;
    bool force_idr;
    std::uint64_t timestamp;
};

struct Registration {
    const QmGpuTextureHeader* texture;
};

struct Encoder;

struct Runtime {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t max_version = 0xC0;
    bool hevc = true;
    std::map<std::string, NVENCSTATUS> refusals;
    bool hold = false;
    std::deque<void*> held;  // events of finished pictures, not yet signalled
    int live_encoders = 0, live_buffers = 0, live_registrations = 0, live_mappings = 0, live_events = 0;
    std::uint32_t average_bitrate = 0;
    std::uint32_t submitted = 0;
    NV_ENC_CONFIG last_config{};
};

Runtime& rt() {
    static Runtime runtime;
    return runtime;
}

NVENCSTATUS refusal(const char* call) {
    std::lock_guard lock(rt().mutex);
    auto found = rt().refusals.find(call);
    return found == rt().refusals.end() ? NV_ENC_SUCCESS : found->second;
}

struct Encoder {
    bool hevc = false;
    NV_ENC_INITIALIZE_PARAMS init{};
    std::unique_ptr<FakeVideoEncoder> video;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::thread worker;

    void run() {
        for (;;) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty()) return;
            Job job = jobs.front();
            lock.unlock();
            EncodedPicture picture = video->encode(*job.texture, job.force_idr, static_cast<std::int64_t>(job.timestamp));
            lock.lock();
            job.bitstream->data = std::move(picture.bytes);
            job.bitstream->idr = picture.idr;
            job.bitstream->timestamp = job.timestamp;
            jobs.pop_front();
            lock.unlock();
            std::lock_guard held(rt().mutex);
            if (rt().hold) {
                rt().held.push_back(job.event);
            } else {
                quillmarsh_set_event(job.event);
            }
        }
    }
};

#define REFUSE(name)                                        \
    if (NVENCSTATUS refused = refusal(#name)) return refused;

NVENCSTATUS open_session(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params, void** encoder) {
    REFUSE(nvEncOpenEncodeSessionEx);
    if (params->deviceType != NV_ENC_DEVICE_TYPE_DIRECTX || params->device == nullptr ||
        params->apiVersion != NVENCAPI_VERSION) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    *encoder = new Encoder;
    std::lock_guard lock(rt().mutex);
    ++rt().live_encoders;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS guid_count(void*, uint32_t* count) {
    REFUSE(nvEncGetEncodeGUIDCount);
    std::lock_guard lock(rt().mutex);
    *count = rt().hevc ? 2 : 1;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS guids(void*, GUID* out, uint32_t size, uint32_t* count) {
    REFUSE(nvEncGetEncodeGUIDs);
    std::lock_guard lock(rt().mutex);
    const GUID all[] = {NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_HEVC_GUID};
    *count = 0;
    for (uint32_t i = 0; i < (rt().hevc ? 2u : 1u) && i < size; ++i) out[(*count)++] = all[i];
    return NV_ENC_SUCCESS;
}

NVENCSTATUS preset_config(void*, GUID, GUID, NV_ENC_TUNING_INFO, NV_ENC_PRESET_CONFIG* config) {
    REFUSE(nvEncGetEncodePresetConfigEx);
    if (config->version != NV_ENC_PRESET_CONFIG_VER || config->presetCfg.version != NV_ENC_CONFIG_VER) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    config->presetCfg.gopLength = 250;
    config->presetCfg.frameIntervalP = 1;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS initialize(void* handle, NV_ENC_INITIALIZE_PARAMS* params) {
    REFUSE(nvEncInitializeEncoder);
    auto* e = static_cast<Encoder*>(handle);
    e->init = *params;
    e->hevc = std::memcmp(&params->encodeGUID, &NV_ENC_CODEC_HEVC_GUID, sizeof(GUID)) == 0;
    const NV_ENC_CONFIG& c = *params->encodeConfig;
    e->video = e->hevc ? make_x265(params->encodeWidth, params->encodeHeight, params->frameRateNum,
                                   c.rcParams.averageBitRate / 1000)
                       : make_x264(params->encodeWidth, params->encodeHeight, params->frameRateNum,
                                   c.rcParams.averageBitRate / 1000);
    e->worker = std::thread([e] { e->run(); });
    std::lock_guard lock(rt().mutex);
    rt().average_bitrate = c.rcParams.averageBitRate;
    rt().last_config = c;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS register_event(void*, NV_ENC_EVENT_PARAMS* params) {
    REFUSE(nvEncRegisterAsyncEvent);
    if (params->completionEvent == nullptr) return NV_ENC_ERR_INVALID_PARAM;
    std::lock_guard lock(rt().mutex);
    ++rt().live_events;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS unregister_event(void*, NV_ENC_EVENT_PARAMS*) {
    std::lock_guard lock(rt().mutex);
    --rt().live_events;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS create_bitstream(void*, NV_ENC_CREATE_BITSTREAM_BUFFER* params) {
    REFUSE(nvEncCreateBitstreamBuffer);
    params->bitstreamBuffer = new Bitstream;
    std::lock_guard lock(rt().mutex);
    ++rt().live_buffers;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS destroy_bitstream(void*, void* buffer) {
    delete static_cast<Bitstream*>(buffer);
    std::lock_guard lock(rt().mutex);
    --rt().live_buffers;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS register_resource(void*, NV_ENC_REGISTER_RESOURCE* params) {
    REFUSE(nvEncRegisterResource);
    const auto* texture = static_cast<const QmGpuTextureHeader*>(params->resourceToRegister);
    if (texture == nullptr || texture->magic != QM_GPU_TEXTURE_MAGIC || texture->format != QM_GPU_FORMAT_NV12 ||
        params->bufferFormat != NV_ENC_BUFFER_FORMAT_NV12) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    params->registeredResource = new Registration{texture};
    std::lock_guard lock(rt().mutex);
    ++rt().live_registrations;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS unregister_resource(void*, void* registered) {
    delete static_cast<Registration*>(registered);
    std::lock_guard lock(rt().mutex);
    --rt().live_registrations;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS map_input(void*, NV_ENC_MAP_INPUT_RESOURCE* params) {
    REFUSE(nvEncMapInputResource);
    params->mappedResource = params->registeredResource;
    params->mappedBufferFmt = NV_ENC_BUFFER_FORMAT_NV12;
    std::lock_guard lock(rt().mutex);
    ++rt().live_mappings;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS unmap_input(void*, void*) {
    std::lock_guard lock(rt().mutex);
    --rt().live_mappings;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS encode_picture(void* handle, NV_ENC_PIC_PARAMS* params) {
    if ((params->encodePicFlags & NV_ENC_PIC_FLAG_EOS) != 0) return NV_ENC_SUCCESS;
    REFUSE(nvEncEncodePicture);
    auto* e = static_cast<Encoder*>(handle);
    const auto* reg = static_cast<const Registration*>(params->inputBuffer);
    {
        std::lock_guard lock(rt().mutex);
        ++rt().submitted;
    }
    std::lock_guard lock(e->mutex);
    e->jobs.push_back({reg->texture, static_cast<Bitstream*>(params->outputBitstream), params->completionEvent,
                       (params->encodePicFlags & NV_ENC_PIC_FLAG_FORCEIDR) != 0, params->inputTimeStamp});
    e->wake.notify_one();
    return NV_ENC_SUCCESS;
}

NVENCSTATUS lock_bitstream(void*, NV_ENC_LOCK_BITSTREAM* params) {
    REFUSE(nvEncLockBitstream);
    auto* b = static_cast<Bitstream*>(params->outputBitstream);
    b->locked = true;
    params->bitstreamBufferPtr = b->data.data();
    params->bitstreamSizeInBytes = static_cast<uint32_t>(b->data.size());
    params->outputTimeStamp = b->timestamp;
    params->pictureType = b->idr ? NV_ENC_PIC_TYPE_IDR : NV_ENC_PIC_TYPE_P;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS unlock_bitstream(void*, void* buffer) {
    REFUSE(nvEncUnlockBitstream);
    static_cast<Bitstream*>(buffer)->locked = false;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS reconfigure(void* handle, NV_ENC_RECONFIGURE_PARAMS* params) {
    REFUSE(nvEncReconfigureEncoder);
    auto* e = static_cast<Encoder*>(handle);
    const std::uint32_t bps = params->reInitEncodeParams.encodeConfig->rcParams.averageBitRate;
    {
        std::lock_guard lock(e->mutex);
        e->video->set_bitrate(bps / 1000);
    }
    std::lock_guard lock(rt().mutex);
    rt().average_bitrate = bps;
    rt().last_config = *params->reInitEncodeParams.encodeConfig;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS destroy_encoder(void* handle) {
    auto* e = static_cast<Encoder*>(handle);
    {
        std::lock_guard lock(e->mutex);
        e->stopping = true;
        e->wake.notify_one();
    }
    if (e->worker.joinable()) e->worker.join();
    delete e;
    std::lock_guard lock(rt().mutex);
    --rt().live_encoders;
    return NV_ENC_SUCCESS;
}

const char* last_error_string(void*) { return "fake runtime detail"; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) NVENCSTATUS NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
    if (NVENCSTATUS refused = refusal("NvEncodeAPIGetMaxSupportedVersion")) return refused;
    std::lock_guard lock(rt().mutex);
    *version = rt().max_version;
    return NV_ENC_SUCCESS;
}

__attribute__((visibility("default"))) NVENCSTATUS NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* f) {
    if (NVENCSTATUS refused = refusal("NvEncodeAPICreateInstance")) return refused;
    if (f->version != NV_ENCODE_API_FUNCTION_LIST_VER) return NV_ENC_ERR_INVALID_PARAM;
    f->nvEncOpenEncodeSessionEx = open_session;
    f->nvEncGetEncodeGUIDCount = guid_count;
    f->nvEncGetEncodeGUIDs = guids;
    f->nvEncGetEncodePresetConfigEx = preset_config;
    f->nvEncInitializeEncoder = initialize;
    f->nvEncRegisterAsyncEvent = register_event;
    f->nvEncUnregisterAsyncEvent = unregister_event;
    f->nvEncCreateBitstreamBuffer = create_bitstream;
    f->nvEncDestroyBitstreamBuffer = destroy_bitstream;
    f->nvEncRegisterResource = register_resource;
    f->nvEncUnregisterResource = unregister_resource;
    f->nvEncMapInputResource = map_input;
    f->nvEncUnmapInputResource = unmap_input;
    f->nvEncEncodePicture = encode_picture;
    f->nvEncLockBitstream = lock_bitstream;
    f->nvEncUnlockBitstream = unlock_bitstream;
    f->nvEncReconfigureEncoder = reconfigure;
    f->nvEncDestroyEncoder = destroy_encoder;
    f->nvEncGetLastErrorString = last_error_string;
    return NV_ENC_SUCCESS;
}

// The control API for tests.
__attribute__((visibility("default"))) void fake_nvenc_reset() {
    std::lock_guard lock(rt().mutex);
    rt().max_version = 0xC0;
    rt().hevc = true;
    rt().refusals.clear();
    rt().hold = false;
    rt().held.clear();
    rt().submitted = 0;
}
__attribute__((visibility("default"))) void fake_nvenc_set_max_version(uint32_t version) {
    std::lock_guard lock(rt().mutex);
    rt().max_version = version;
}
__attribute__((visibility("default"))) void fake_nvenc_set_hevc(int supported) {
    std::lock_guard lock(rt().mutex);
    rt().hevc = supported != 0;
}
// The named runtime call (a function-table member or export) answers `status` from now on; 0 clears it.
__attribute__((visibility("default"))) void fake_nvenc_refuse(const char* call, int status) {
    std::lock_guard lock(rt().mutex);
    if (status == 0) {
        rt().refusals.erase(call);
    } else {
        rt().refusals[call] = status;
    }
}
// While held, finished pictures do not signal their events; releasing signals them in order.
__attribute__((visibility("default"))) void fake_nvenc_hold_completions(int hold) {
    std::lock_guard lock(rt().mutex);
    rt().hold = hold != 0;
    if (!rt().hold) {
        for (void* event : rt().held) quillmarsh_set_event(event);
        rt().held.clear();
    }
}
// Pictures finished while held.
__attribute__((visibility("default"))) int fake_nvenc_held_count() {
    std::lock_guard lock(rt().mutex);
    return static_cast<int>(rt().held.size());
}
// "encoders", "buffers", "registrations", "mappings", "events", "submitted", "bitrate".
__attribute__((visibility("default"))) long fake_nvenc_count(const char* what) {
    std::lock_guard lock(rt().mutex);
    const std::string w = what;
    if (w == "encoders") return rt().live_encoders;
    if (w == "buffers") return rt().live_buffers;
    if (w == "registrations") return rt().live_registrations;
    if (w == "mappings") return rt().live_mappings;
    if (w == "events") return rt().live_events;
    if (w == "submitted") return rt().submitted;
    if (w == "bitrate") return rt().average_bitrate;
    return -1;
}
__attribute__((visibility("default"))) void fake_nvenc_last_config(NV_ENC_CONFIG* config) {
    std::lock_guard lock(rt().mutex);
    *config = rt().last_config;
}

}  // extern "C"
