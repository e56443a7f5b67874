#include "amf_session.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "quillmarsh/platform/system_library.hpp"
#include "runtime_loading.hpp"
#include "shim_support.hpp"
#include "quillmarsh/gpu_encoder/vbv.hpp"

namespace quillmarsh::gpu_encoder {

namespace {

void amf_check(AMF_RESULT result, const char* step) {
    if (result != AMF_OK) raise(std::string(step) + ": AMF result " + status_text(result));
}

AMFVariantStruct int64_value(std::int64_t value) {
    AMFVariantStruct v{};
    v.type = AMF_VARIANT_INT64;
    v.int64Value = value;
    return v;
}

AMFVariantStruct bool_value(bool value) {
    AMFVariantStruct v{};
    v.type = AMF_VARIANT_BOOL;
    v.boolValue = value ? 1 : 0;
    return v;
}

std::int64_t as_int64(const AMFVariantStruct& v) {
    switch (v.type) {
        case AMF_VARIANT_EMPTY: return 0;
        case AMF_VARIANT_BOOL: return v.boolValue != 0 ? 1 : 0;
        case AMF_VARIANT_INT64: return v.int64Value;
        case AMF_VARIANT_DOUBLE: return static_cast<std::int64_t>(v.doubleValue);
        default: return 0;
    }
}

AMF_RESULT set(AMFComponent* encoder, const wchar_t* name, AMFVariantStruct value) {
    return encoder->pVtbl->SetProperty(encoder, name, value);
}

void set_properties(AmfSession& s, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                    std::uint32_t bitrate_kbps) {
    AMFComponent* e = s.encoder;
    amf_check(set(e, L"Usage", int64_value(AMF_VIDEO_ENCODER_USAGE_ULTRA_LOW_LATENCY)), "ultra low latency usage");
    AMFVariantStruct size{};
    size.type = AMF_VARIANT_SIZE;
    size.sizeValue = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    amf_check(set(e, L"FrameSize", size), "frame size");
    AMFVariantStruct rate{};
    rate.type = AMF_VARIANT_RATE;
    rate.rateValue = {fps, 1};
    amf_check(set(e, L"FrameRate", rate), "frame rate");
    amf_check(set(e, L"Profile", int64_value(AMF_VIDEO_ENCODER_PROFILE_BASELINE)), "baseline profile");
    amf_check(set(e, L"QualityPreset", int64_value(AMF_VIDEO_ENCODER_QUALITY_PRESET_SPEED)), "speed preset");
    amf_check(set(e, L"RateControlMethod", int64_value(AMF_VIDEO_ENCODER_RATE_CONTROL_METHOD_CBR)), "CBR mode");
    amf_check(set(e, L"TargetBitrate", int64_value(std::int64_t{bitrate_kbps} * 1000)), "target bitrate");
    s.frame_rate = fps;
    set(e, L"VBVBufferSize", int64_value(amf_vbv_bits(bitrate_kbps, fps)));
    if (set(e, L"IDRPeriod", int64_value(0)) != AMF_OK) {
        amf_check(set(e, L"IDRPeriod", int64_value(std::int64_t{fps} * 4)), "keyframe interval");
    }
    set(e, L"BPicturesPattern", int64_value(0));
    set(e, L"LowLatencyInternal", bool_value(true));
    set(e, L"EnablePreAnalysis", bool_value(false));
    set(e, L"QueryTimeout", int64_value(0));
    // BT.601 on both sides, as the capture's NV12 conversion produces it.
    set(e, L"InColorProfile", int64_value(AMF_VIDEO_CONVERTER_COLOR_PROFILE_601));
    set(e, L"OutColorProfile", int64_value(AMF_VIDEO_CONVERTER_COLOR_PROFILE_601));
}

void release(AMFData*& data) {
    if (data != nullptr) data->pVtbl->Release(data);
    data = nullptr;
}

}  // namespace

AmfSession* amf_open(void* device, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                     std::uint32_t bitrate_kbps) {
    void* runtime = load_amf_runtime();
    auto init = reinterpret_cast<AMFInit_Fn>(platform::get_proc_address(runtime, "AMFInit"));
    auto query_version = reinterpret_cast<AMFQueryVersion_Fn>(platform::get_proc_address(runtime, "AMFQueryVersion"));
    if (init == nullptr || query_version == nullptr) raise("AMD runtime is missing its entry points");

    std::uint64_t version = 0;
    amf_check(query_version(&version), "query runtime version");
    AMFFactory* factory = nullptr;
    amf_check(init(std::min<std::uint64_t>(version, AMF_FULL_VERSION(1, 5, 2, 0)), &factory), "initialize AMD runtime");
    if (factory == nullptr) raise("AMD factory missing");

    auto close = [](AmfSession* s) { amf_close(s); };
    std::unique_ptr<AmfSession, decltype(close)> session(new AmfSession{}, close);
    AmfSession& s = *session;
    amf_check(factory->pVtbl->CreateContext(factory, &s.context), "create context");
    amf_check(s.context->pVtbl->InitDX11(s.context, device, AMF_DX11_0), "attach capture GPU");
    amf_check(factory->pVtbl->CreateComponent(factory, s.context, L"AMFVideoEncoderVCE_AVC", &s.encoder),
              "create native H.264 encoder");
    set_properties(s, width, height, fps, bitrate_kbps);
    amf_check(s.encoder->pVtbl->Init(s.encoder, AMF_SURFACE_NV12, static_cast<std::int32_t>(width),
                                     static_cast<std::int32_t>(height)),
              "initialize native H.264 encoder");
    return session.release();
}

int amf_submit(AmfSession& s, void* texture, std::uint64_t timestamp, std::uint64_t duration, bool force_keyframe) {
    AMFSurface* surface = nullptr;
    amf_check(s.context->pVtbl->CreateSurfaceFromDX11Native(s.context, texture, &surface, nullptr), "wrap NV12 texture");
    struct Held {
        AMFSurface*& surface;
        ~Held() { release(surface); }
    } held{surface};
    surface->pVtbl->SetPts(surface, static_cast<std::int64_t>(timestamp));
    surface->pVtbl->SetDuration(surface, static_cast<std::int64_t>(duration));
    if (force_keyframe) {
        amf_check(surface->pVtbl->SetProperty(surface, L"ForcePictureType", int64_value(AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR)),
                  "force IDR");
        amf_check(surface->pVtbl->SetProperty(surface, L"InsertSPS", bool_value(true)), "insert SPS");
        amf_check(surface->pVtbl->SetProperty(surface, L"InsertPPS", bool_value(true)), "insert PPS");
    }
    const AMF_RESULT result = s.encoder->pVtbl->SubmitInput(s.encoder, surface);
    if (result == AMF_INPUT_FULL) return 1;
    amf_check(result, "submit input");
    return 0;
}

int amf_read(AmfSession& s, const std::uint8_t** data_out, std::uint64_t* size_out, std::uint64_t* timestamp_out,
             int* keyframe_out) {
    release(s.held_output);
    AMFData* data = nullptr;
    const AMF_RESULT result = s.encoder->pVtbl->QueryOutput(s.encoder, &data);
    struct Held {
        AMFData*& data;
        ~Held() { release(data); }
    } held{data};
    if (result == AMF_EOF || result == AMF_REPEAT) return 1;
    amf_check(result, "query output");
    if (data == nullptr) return 1;

    void* buffer = nullptr;
    if (data->pVtbl->QueryInterface(data, &IID_AMFBuffer, &buffer) != AMF_OK) buffer = nullptr;
    s.held_output = static_cast<AMFBuffer*>(buffer);
    if (s.held_output == nullptr) raise("AMD output is not a bitstream buffer");
    *data_out = static_cast<const std::uint8_t*>(s.held_output->pVtbl->GetNative(s.held_output));
    *size_out = s.held_output->pVtbl->GetSize(s.held_output);
    *timestamp_out = static_cast<std::uint64_t>(s.held_output->pVtbl->GetPts(s.held_output));
    AMFVariantStruct type{};
    amf_check(s.held_output->pVtbl->GetProperty(s.held_output, L"OutputDataType", &type), "output picture type");
    *keyframe_out = as_int64(type) == AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_IDR ? 1 : 0;
    return 0;
}

void amf_change_bitrate(AmfSession& s, std::uint32_t bitrate_kbps) {
    amf_check(set(s.encoder, L"TargetBitrate", int64_value(std::int64_t{bitrate_kbps} * 1000)), "change bitrate");
    set(s.encoder, L"VBVBufferSize", int64_value(amf_vbv_bits(bitrate_kbps, s.frame_rate)));
}

void amf_close(AmfSession* s) noexcept {
    if (s == nullptr) return;
    release(s->held_output);
    if (s->encoder != nullptr) {
        s->encoder->pVtbl->Terminate(s->encoder);
        s->encoder->pVtbl->Release(s->encoder);
    }
    if (s->context != nullptr) {
        s->context->pVtbl->Terminate(s->context);
        s->context->pVtbl->Release(s->context);
    }
    delete s;
}

}  // namespace quillmarsh::gpu_encoder
