#include "nvenc_session.hpp"

#include <cstring>
#include <memory>

#include "quillmarsh/platform/completion_event.hpp"
#include "quillmarsh/platform/system_library.hpp"
#include "runtime_loading.hpp"
#include "shim_support.hpp"
#include "quillmarsh/gpu_encoder/vbv.hpp"

namespace quillmarsh::gpu_encoder {

namespace {

bool same_guid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void nvenc_check(const NvencSession& session, NVENCSTATUS status, const char* step) {
    if (status == NV_ENC_SUCCESS) return;
    std::string text = std::string(step) + ": NVENC status " + status_text(status) + " ";
    if (session.encoder != nullptr && session.functions.nvEncGetLastErrorString != nullptr) {
        if (const char* detail = session.functions.nvEncGetLastErrorString(session.encoder)) text += detail;
    }
    raise(std::move(text));
}

void release_input(NvencSession& session, NvencFrameSlot& slot) {
    if (slot.mapped_input != nullptr) {
        session.functions.nvEncUnmapInputResource(session.encoder, slot.mapped_input);
        slot.mapped_input = nullptr;
    }
    if (slot.registered_texture != nullptr) {
        session.functions.nvEncUnregisterResource(session.encoder, slot.registered_texture);
        slot.registered_texture = nullptr;
    }
}

void configure(NV_ENC_CONFIG& config, NvencCodec codec, std::uint32_t fps, std::uint32_t bitrate_kbps) {
    const bool hevc = codec == NvencCodec::H265;
    config.profileGUID = hevc ? NV_ENC_HEVC_PROFILE_MAIN_GUID : NV_ENC_H264_PROFILE_BASELINE_GUID;
    config.gopLength = NVENC_INFINITE_GOPLENGTH;
    config.frameIntervalP = 1;
    NV_ENC_RC_PARAMS& rc = config.rcParams;
    rc.rateControlMode = NV_ENC_PARAMS_RC_CBR;
    rc.averageBitRate = rc.maxBitRate = bitrate_kbps * 1000u;
    rc.vbvBufferSize = rc.vbvInitialDelay = nvenc_vbv_bits(bitrate_kbps, fps);
    rc.lookaheadDepth = 0;
    rc.enableLookahead = 0;
    rc.zeroReorderDelay = 1;
    rc.multiPass = NV_ENC_MULTI_PASS_DISABLED;
    NV_ENC_CONFIG_VUI_PARAMETERS* vui;
    if (hevc) {
        NV_ENC_CONFIG_HEVC& h = config.encodeCodecConfig.hevcConfig;
        h.idrPeriod = NVENC_INFINITE_GOPLENGTH;
        h.repeatSPSPPS = 1;
        h.chromaFormatIDC = 1;
        vui = &h.hevcVUIParameters;
    } else {
        NV_ENC_CONFIG_H264& h = config.encodeCodecConfig.h264Config;
        h.idrPeriod = NVENC_INFINITE_GOPLENGTH;
        h.repeatSPSPPS = 1;
        vui = &h.h264VUIParameters;
    }
    // BT.601 limited range, as the capture's NV12 conversion produces it.
    vui->videoSignalTypePresentFlag = 1;
    vui->videoFormat = NV_ENC_VUI_VIDEO_FORMAT_UNSPECIFIED;
    vui->videoFullRangeFlag = 0;
    vui->colourDescriptionPresentFlag = 1;
    vui->colourPrimaries = NV_ENC_VUI_COLOR_PRIMARIES_SMPTE170M;
    vui->transferCharacteristics = NV_ENC_VUI_TRANSFER_CHARACTERISTIC_SMPTE170M;
    vui->colourMatrix = NV_ENC_VUI_MATRIX_COEFFS_SMPTE170M;
}

void require_hevc(NvencSession& session) {
    std::uint32_t count = 0;
    nvenc_check(session, session.functions.nvEncGetEncodeGUIDCount(session.encoder, &count), "count codecs");
    std::vector<GUID> guids(count);
    std::uint32_t returned = 0;
    nvenc_check(session, session.functions.nvEncGetEncodeGUIDs(session.encoder, guids.data(), count, &returned),
                "list codecs");
    for (std::uint32_t i = 0; i < returned && i < count; ++i) {
        if (same_guid(guids[i], NV_ENC_CODEC_HEVC_GUID)) return;
    }
    raise("this NVIDIA GPU cannot encode H.265");
}

void set_up_slots(NvencSession& session) {
    for (NvencFrameSlot& slot : session.slots) {
        slot.completion_event = platform::create_event();
        if (slot.completion_event == nullptr) raise("cannot create NVIDIA completion event");
        NV_ENC_EVENT_PARAMS event{};
        event.version = NV_ENC_EVENT_PARAMS_VER;
        event.completionEvent = slot.completion_event;
        nvenc_check(session, session.functions.nvEncRegisterAsyncEvent(session.encoder, &event),
                    "register completion event");
        slot.event_registered = true;
        NV_ENC_CREATE_BITSTREAM_BUFFER buffer{};
        buffer.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
        nvenc_check(session, session.functions.nvEncCreateBitstreamBuffer(session.encoder, &buffer),
                    "create bitstream buffer");
        slot.bitstream_buffer = buffer.bitstreamBuffer;
    }
}

}  // namespace

NvencSession* nvenc_open(void* device, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                         std::uint32_t bitrate_kbps, NvencCodec codec) {
    void* runtime = load_nvenc_runtime();
    auto create_instance =
        reinterpret_cast<PNvEncodeAPICreateInstance>(platform::get_proc_address(runtime, "NvEncodeAPICreateInstance"));
    auto max_version = reinterpret_cast<PNvEncodeAPIGetMaxSupportedVersion>(
        platform::get_proc_address(runtime, "NvEncodeAPIGetMaxSupportedVersion"));
    if (create_instance == nullptr || max_version == nullptr) raise("NVIDIA runtime is missing its entry points");

    auto close = [](NvencSession* s) { nvenc_close(s); };
    std::unique_ptr<NvencSession, decltype(close)> session(new NvencSession{}, close);
    NvencSession& s = *session;

    std::uint32_t version = 0;
    nvenc_check(s, max_version(&version), "query driver API");
    if (version < 0xC0) raise("NVIDIA driver is too old for NVENC API 12.0; update the graphics driver");
    s.functions.version = NV_ENCODE_API_FUNCTION_LIST_VER;
    nvenc_check(s, create_instance(&s.functions), "create function table");

    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS open{};
    open.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
    open.deviceType = NV_ENC_DEVICE_TYPE_DIRECTX;
    open.device = device;
    open.apiVersion = NVENCAPI_VERSION;
    nvenc_check(s, s.functions.nvEncOpenEncodeSessionEx(&open, &s.encoder), "open capture GPU session");

    if (codec == NvencCodec::H265) require_hevc(s);
    const GUID codec_guid = codec == NvencCodec::H265 ? NV_ENC_CODEC_HEVC_GUID : NV_ENC_CODEC_H264_GUID;

    NV_ENC_PRESET_CONFIG preset{};
    preset.version = NV_ENC_PRESET_CONFIG_VER;
    preset.presetCfg.version = NV_ENC_CONFIG_VER;
    nvenc_check(s,
                s.functions.nvEncGetEncodePresetConfigEx(s.encoder, codec_guid, NV_ENC_PRESET_P1_GUID,
                                                         NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY, &preset),
                "ultra low latency preset");
    s.config = preset.presetCfg;
    configure(s.config, codec, fps, bitrate_kbps);

    NV_ENC_INITIALIZE_PARAMS& init = s.initialize;
    init.version = NV_ENC_INITIALIZE_PARAMS_VER;
    init.encodeGUID = codec_guid;
    init.presetGUID = NV_ENC_PRESET_P1_GUID;
    init.encodeWidth = init.darWidth = init.maxEncodeWidth = width;
    init.encodeHeight = init.darHeight = init.maxEncodeHeight = height;
    init.frameRateNum = fps;
    init.frameRateDen = 1;
    init.enableEncodeAsync = 1;
    init.enablePTD = 1;
    init.encodeConfig = &s.config;
    init.tuningInfo = NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY;
    nvenc_check(s, s.functions.nvEncInitializeEncoder(s.encoder, &init),
                codec == NvencCodec::H265 ? "initialize H.265 encoder" : "initialize H.264 encoder");
    s.initialized = true;

    set_up_slots(s);
    return session.release();
}

int nvenc_submit(NvencSession& s, void* texture, std::uint64_t timestamp, std::uint64_t duration,
                 bool force_keyframe) {
    NvencFrameSlot& slot = s.slots[s.submit_count % 2];
    if (slot.in_flight) return 1;

    NV_ENC_REGISTER_RESOURCE reg{};
    reg.version = NV_ENC_REGISTER_RESOURCE_VER;
    reg.resourceType = NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX;
    reg.width = s.initialize.encodeWidth;
    reg.height = s.initialize.encodeHeight;
    reg.resourceToRegister = texture;
    reg.bufferFormat = NV_ENC_BUFFER_FORMAT_NV12;
    reg.bufferUsage = NV_ENC_INPUT_IMAGE;
    // A failed submission leaves the slot free: whatever was registered is let go again.
    struct Undo {
        NvencSession& s;
        NvencFrameSlot& slot;
        bool armed = true;
        ~Undo() {
            if (armed) release_input(s, slot);
        }
    } undo{s, slot};
    nvenc_check(s, s.functions.nvEncRegisterResource(s.encoder, &reg), "register NV12 texture");
    slot.registered_texture = reg.registeredResource;

    NV_ENC_MAP_INPUT_RESOURCE map{};
    map.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
    map.registeredResource = slot.registered_texture;
    nvenc_check(s, s.functions.nvEncMapInputResource(s.encoder, &map), "map NV12 texture");
    slot.mapped_input = map.mappedResource;

    NV_ENC_PIC_PARAMS pic{};
    pic.version = NV_ENC_PIC_PARAMS_VER;
    pic.inputWidth = s.initialize.encodeWidth;
    pic.inputHeight = s.initialize.encodeHeight;
    pic.encodePicFlags = force_keyframe ? (NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_OUTPUT_SPSPPS) : 0;
    pic.frameIdx = static_cast<std::uint32_t>(s.submit_count);
    pic.inputTimeStamp = timestamp;
    pic.inputDuration = duration;
    pic.inputBuffer = slot.mapped_input;
    pic.outputBitstream = slot.bitstream_buffer;
    pic.completionEvent = slot.completion_event;
    pic.bufferFmt = map.mappedBufferFmt;
    pic.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    const NVENCSTATUS status = s.functions.nvEncEncodePicture(s.encoder, &pic);
    if (status != NV_ENC_ERR_NEED_MORE_INPUT) nvenc_check(s, status, "submit GPU frame");

    undo.armed = false;
    slot.in_flight = true;
    ++s.submit_count;
    return 0;
}

int nvenc_read(NvencSession& s, const std::uint8_t** data, std::uint64_t* size, std::uint64_t* timestamp,
               int* keyframe) {
    if (s.read_count == s.submit_count) return 1;
    NvencFrameSlot& slot = s.slots[s.read_count % 2];
    switch (platform::wait_for_single_object(slot.completion_event, 0)) {
        case platform::WaitResult::Timeout: return 1;
        case platform::WaitResult::Object0: break;
        case platform::WaitResult::Failed: raise("NVIDIA completion event failed");
    }
    NV_ENC_LOCK_BITSTREAM lock{};
    lock.version = NV_ENC_LOCK_BITSTREAM_VER;
    lock.outputBitstream = slot.bitstream_buffer;
    nvenc_check(s, s.functions.nvEncLockBitstream(s.encoder, &lock), "read completed bitstream");
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(lock.bitstreamBufferPtr);
        s.output.assign(bytes, bytes + lock.bitstreamSizeInBytes);
    } catch (...) {
        s.functions.nvEncUnlockBitstream(s.encoder, slot.bitstream_buffer);
        throw;
    }
    *timestamp = lock.outputTimeStamp;
    *keyframe = lock.pictureType == NV_ENC_PIC_TYPE_IDR ? 1 : 0;
    nvenc_check(s, s.functions.nvEncUnlockBitstream(s.encoder, slot.bitstream_buffer), "unlock bitstream");
    release_input(s, slot);
    slot.in_flight = false;
    ++s.read_count;
    *data = s.output.data();
    *size = s.output.size();
    return 0;
}

void nvenc_change_bitrate(NvencSession& s, std::uint32_t bitrate_kbps) {
    NV_ENC_CONFIG changed = s.config;
    changed.rcParams.averageBitRate = changed.rcParams.maxBitRate = bitrate_kbps * 1000u;
    changed.rcParams.vbvBufferSize = changed.rcParams.vbvInitialDelay =
        nvenc_vbv_bits(bitrate_kbps, s.initialize.frameRateNum);
    NV_ENC_RECONFIGURE_PARAMS params{};
    params.version = NV_ENC_RECONFIGURE_PARAMS_VER;
    params.reInitEncodeParams = s.initialize;
    params.reInitEncodeParams.encodeConfig = &changed;
    nvenc_check(s, s.functions.nvEncReconfigureEncoder(s.encoder, &params), "change bitrate");
    s.config = changed;
}

void nvenc_close(NvencSession* s) noexcept {
    if (s == nullptr) return;
    if (s->encoder != nullptr) {
        if (s->initialized) {
            NV_ENC_PIC_PARAMS eos{};
            eos.version = NV_ENC_PIC_PARAMS_VER;
            eos.encodePicFlags = NV_ENC_PIC_FLAG_EOS;
            s->functions.nvEncEncodePicture(s->encoder, &eos);
        }
        for (NvencFrameSlot& slot : s->slots) {
            if (slot.in_flight) platform::wait_for_single_object(slot.completion_event, 1000);
            release_input(*s, slot);
            slot.in_flight = false;
            if (slot.bitstream_buffer != nullptr) s->functions.nvEncDestroyBitstreamBuffer(s->encoder, slot.bitstream_buffer);
            if (slot.event_registered) {
                NV_ENC_EVENT_PARAMS event{};
                event.version = NV_ENC_EVENT_PARAMS_VER;
                event.completionEvent = slot.completion_event;
                s->functions.nvEncUnregisterAsyncEvent(s->encoder, &event);
            }
            if (slot.completion_event != nullptr) platform::close_handle(slot.completion_event);
        }
        s->functions.nvEncDestroyEncoder(s->encoder);
    }
    delete s;
}

}  // namespace quillmarsh::gpu_encoder
