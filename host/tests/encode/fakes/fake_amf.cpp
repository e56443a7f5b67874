// A stand-in for the AMD runtime: C objects with function tables, a property store on the encoder,
// x264 encoding on SubmitInput, AMF_REPEAT until an output is there and AMF_INPUT_FULL on request.
// Tests steer it through the fake_amf_* exports.

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "quillmarsh/platform/simulated_video_encoder.hpp"
#include "quillmarsh/gpu_encoder/amf_api.h"

namespace {

using namespace quillmarsh::platform::simulated;

struct Refusal {
    bool any_value = true;
    std::int64_t value = 0;
};

struct Runtime {
    std::mutex mutex;
    std::uint64_t version = AMF_FULL_VERSION(1, 5, 2, 0);
    std::uint64_t init_version = 0;
    std::map<std::string, AMF_RESULT> call_refusals;
    std::map<std::wstring, Refusal> property_refusals;
    bool input_full = false;
    bool hold = false;
    int live_data = 0, live_contexts = 0, live_components = 0;
    std::map<std::wstring, AMFVariantStruct> last_properties;
};

Runtime& rt() {
    static Runtime runtime;
    return runtime;
}

AMF_RESULT refusal(const char* call) {
    std::lock_guard lock(rt().mutex);
    auto found = rt().call_refusals.find(call);
    return found == rt().call_refusals.end() ? AMF_OK : found->second;
}

bool property_refused(const wchar_t* name, const AMFVariantStruct& value) {
    std::lock_guard lock(rt().mutex);
    auto found = rt().property_refusals.find(name);
    if (found == rt().property_refusals.end()) return false;
    return found->second.any_value || (value.type == AMF_VARIANT_INT64 && value.int64Value == found->second.value);
}

// Surfaces and buffers: one object kind, counted.
struct Data {
    AMFData base;
    std::atomic<long> references{1};
    std::map<std::wstring, AMFVariantStruct> properties;
    std::int64_t pts = 0, duration = 0;
    const QmGpuTextureHeader* texture = nullptr;  // surfaces
    std::vector<std::uint8_t> bytes;              // buffers
    bool is_buffer = false;
};

Data* of(AMFData* d) { return reinterpret_cast<Data*>(d); }

long data_acquire(AMFData* d) { return ++of(d)->references; }
long data_release(AMFData* d) {
    const long left = --of(d)->references;
    if (left == 0) {
        delete of(d);
        std::lock_guard lock(rt().mutex);
        --rt().live_data;
    }
    return left;
}
AMF_RESULT data_query(AMFData* d, const AMFGuid* iid, void** out) {
    if (!of(d)->is_buffer || std::memcmp(iid, &IID_AMFBuffer, sizeof *iid) != 0) return AMF_NOT_SUPPORTED;
    data_acquire(d);
    *out = d;
    return AMF_OK;
}
AMF_RESULT data_set(AMFData* d, const wchar_t* name, AMFVariantStruct value) {
    of(d)->properties[name] = value;
    return AMF_OK;
}
AMF_RESULT data_get(AMFData* d, const wchar_t* name, AMFVariantStruct* value) {
    auto found = of(d)->properties.find(name);
    if (found == of(d)->properties.end()) return AMF_NOT_SUPPORTED;
    *value = found->second;
    return AMF_OK;
}
void data_set_pts(AMFData* d, std::int64_t pts) { of(d)->pts = pts; }
void data_set_duration(AMFData* d, std::int64_t duration) { of(d)->duration = duration; }
std::int64_t data_get_pts(AMFData* d) { return of(d)->pts; }
void* data_native(AMFData* d) { return of(d)->bytes.data(); }
size_t data_size(AMFData* d) { return of(d)->bytes.size(); }

const AMFDataVtbl data_vtbl = {data_acquire, data_release, data_query, data_set, data_get,
                               data_set_pts, data_set_duration, data_get_pts, data_native, data_size};

Data* new_data() {
    auto* d = new Data;
    d->base.pVtbl = &data_vtbl;
    std::lock_guard lock(rt().mutex);
    ++rt().live_data;
    return d;
}

struct Context {
    AMFContext base;
    std::atomic<long> references{1};
    void* device = nullptr;
};
Context* of(AMFContext* c) { return reinterpret_cast<Context*>(c); }

long context_acquire(AMFContext* c) { return ++of(c)->references; }
long context_release(AMFContext* c) {
    const long left = --of(c)->references;
    if (left == 0) {
        delete of(c);
        std::lock_guard lock(rt().mutex);
        --rt().live_contexts;
    }
    return left;
}
AMF_RESULT context_init_dx11(AMFContext* c, void* device, int version) {
    if (AMF_RESULT refused = refusal("InitDX11")) return refused;
    if (device == nullptr || version != AMF_DX11_0) return AMF_INVALID_ARG;
    of(c)->device = device;
    return AMF_OK;
}
AMF_RESULT context_wrap(AMFContext*, void* texture, AMFSurface** surface, void*) {
    if (AMF_RESULT refused = refusal("CreateSurfaceFromDX11Native")) return refused;
    const auto* header = static_cast<const QmGpuTextureHeader*>(texture);
    if (header == nullptr || header->magic != QM_GPU_TEXTURE_MAGIC || header->format != QM_GPU_FORMAT_NV12) {
        return AMF_INVALID_ARG;
    }
    Data* d = new_data();
    d->texture = header;
    *surface = &d->base;
    return AMF_OK;
}
AMF_RESULT context_terminate(AMFContext*) { return AMF_OK; }
const AMFContextVtbl context_vtbl = {context_acquire, context_release, context_init_dx11, context_wrap,
                                     context_terminate};

struct Component {
    AMFComponent base;
    std::atomic<long> references{1};
    std::map<std::wstring, AMFVariantStruct> properties;
    std::unique_ptr<FakeVideoEncoder> video;
    std::deque<Data*> outputs;
    std::int32_t width = 0, height = 0;
};
Component* of(AMFComponent* c) { return reinterpret_cast<Component*>(c); }

long component_acquire(AMFComponent* c) { return ++of(c)->references; }
long component_release(AMFComponent* c) {
    const long left = --of(c)->references;
    if (left == 0) {
        for (Data* d : of(c)->outputs) data_release(&d->base);
        delete of(c);
        std::lock_guard lock(rt().mutex);
        --rt().live_components;
    }
    return left;
}
AMF_RESULT component_set(AMFComponent* c, const wchar_t* name, AMFVariantStruct value) {
    if (property_refused(name, value)) return AMF_NOT_SUPPORTED;
    of(c)->properties[name] = value;
    std::lock_guard lock(rt().mutex);
    rt().last_properties[name] = value;
    if (of(c)->video && std::wstring(name) == L"TargetBitrate") {
        of(c)->video->set_bitrate(static_cast<std::uint32_t>(value.int64Value / 1000));
    }
    return AMF_OK;
}
AMF_RESULT component_get(AMFComponent* c, const wchar_t* name, AMFVariantStruct* value) {
    auto found = of(c)->properties.find(name);
    if (found == of(c)->properties.end()) return AMF_NOT_SUPPORTED;
    *value = found->second;
    return AMF_OK;
}
AMF_RESULT component_init(AMFComponent* c, int format, std::int32_t width, std::int32_t height) {
    if (AMF_RESULT refused = refusal("Init")) return refused;
    if (format != AMF_SURFACE_NV12 || width <= 0 || height <= 0) return AMF_INVALID_ARG;
    Component& e = *of(c);
    const auto rate = e.properties[L"FrameRate"].rateValue;
    const auto bitrate = e.properties[L"TargetBitrate"].int64Value;
    e.width = width;
    e.height = height;
    e.video = make_x264(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rate.num,
                        static_cast<std::uint32_t>(bitrate / 1000));
    return AMF_OK;
}
AMF_RESULT component_submit(AMFComponent* c, AMFData* input) {
    if (AMF_RESULT refused = refusal("SubmitInput")) return refused;
    {
        std::lock_guard lock(rt().mutex);
        if (rt().input_full) return AMF_INPUT_FULL;
    }
    Component& e = *of(c);
    if (!e.video || input == nullptr || of(input)->texture == nullptr) return AMF_INVALID_ARG;
    auto type = of(input)->properties.find(L"ForcePictureType");
    const bool idr = type != of(input)->properties.end() && type->second.int64Value == AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR;
    EncodedPicture picture = e.video->encode(*of(input)->texture, idr, of(input)->pts);
    Data* out = new_data();
    out->is_buffer = true;
    out->bytes = std::move(picture.bytes);
    out->pts = of(input)->pts;
    AMFVariantStruct kind{};
    kind.type = AMF_VARIANT_INT64;
    kind.int64Value = picture.idr ? AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_IDR : 2;
    out->properties[L"OutputDataType"] = kind;
    e.outputs.push_back(out);
    return AMF_OK;
}
AMF_RESULT component_query(AMFComponent* c, AMFData** output) {
    if (AMF_RESULT refused = refusal("QueryOutput")) return refused;
    Component& e = *of(c);
    {
        std::lock_guard lock(rt().mutex);
        if (rt().hold) return AMF_REPEAT;
    }
    if (e.outputs.empty()) return AMF_REPEAT;
    *output = &e.outputs.front()->base;
    e.outputs.pop_front();
    return AMF_OK;
}
AMF_RESULT component_terminate(AMFComponent*) { return AMF_OK; }
const AMFComponentVtbl component_vtbl = {component_acquire, component_release, component_set, component_get,
                                         component_init, component_submit, component_query, component_terminate};

AMF_RESULT factory_context(AMFFactory*, AMFContext** context) {
    if (AMF_RESULT refused = refusal("CreateContext")) return refused;
    auto* c = new Context;
    c->base.pVtbl = &context_vtbl;
    *context = &c->base;
    std::lock_guard lock(rt().mutex);
    ++rt().live_contexts;
    return AMF_OK;
}
AMF_RESULT factory_component(AMFFactory*, AMFContext*, const wchar_t* id, AMFComponent** component) {
    if (AMF_RESULT refused = refusal("CreateComponent")) return refused;
    if (std::wstring(id) != L"AMFVideoEncoderVCE_AVC") return AMF_NOT_SUPPORTED;
    auto* c = new Component;
    c->base.pVtbl = &component_vtbl;
    *component = &c->base;
    std::lock_guard lock(rt().mutex);
    ++rt().live_components;
    return AMF_OK;
}
const AMFFactoryVtbl factory_vtbl = {factory_context, factory_component};
AMFFactory factory{&factory_vtbl};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AMF_RESULT AMFQueryVersion(uint64_t* version) {
    if (AMF_RESULT refused = refusal("AMFQueryVersion")) return refused;
    std::lock_guard lock(rt().mutex);
    *version = rt().version;
    return AMF_OK;
}

__attribute__((visibility("default"))) AMF_RESULT AMFInit(uint64_t version, AMFFactory** out) {
    if (AMF_RESULT refused = refusal("AMFInit")) return refused;
    std::lock_guard lock(rt().mutex);
    rt().init_version = version;
    *out = &factory;
    return AMF_OK;
}

// The control API for tests.
__attribute__((visibility("default"))) void fake_amf_reset() {
    std::lock_guard lock(rt().mutex);
    rt().version = AMF_FULL_VERSION(1, 5, 2, 0);
    rt().call_refusals.clear();
    rt().property_refusals.clear();
    rt().input_full = false;
    rt().hold = false;
    rt().last_properties.clear();
}
__attribute__((visibility("default"))) void fake_amf_set_version(uint64_t version) {
    std::lock_guard lock(rt().mutex);
    rt().version = version;
}
__attribute__((visibility("default"))) uint64_t fake_amf_init_version() {
    std::lock_guard lock(rt().mutex);
    return rt().init_version;
}
// The named call ("InitDX11", "CreateComponent", "Init", "SubmitInput", ...) answers `result`; 0 clears it.
__attribute__((visibility("default"))) void fake_amf_refuse(const char* call, int result) {
    std::lock_guard lock(rt().mutex);
    if (result == 0) {
        rt().call_refusals.erase(call);
    } else {
        rt().call_refusals[call] = result;
    }
}
// The encoder refuses the property: any value, or only the integer `value`.
__attribute__((visibility("default"))) void fake_amf_refuse_property(const wchar_t* name, int any_value, int64_t value) {
    std::lock_guard lock(rt().mutex);
    rt().property_refusals[name] = Refusal{any_value != 0, value};
}
__attribute__((visibility("default"))) void fake_amf_input_full(int full) {
    std::lock_guard lock(rt().mutex);
    rt().input_full = full != 0;
}
// While held, QueryOutput answers AMF_REPEAT.
__attribute__((visibility("default"))) void fake_amf_hold_outputs(int hold) {
    std::lock_guard lock(rt().mutex);
    rt().hold = hold != 0;
}
// The last value the encoder accepted for a property; false when none was.
__attribute__((visibility("default"))) int fake_amf_property(const wchar_t* name, AMFVariantStruct* value) {
    std::lock_guard lock(rt().mutex);
    auto found = rt().last_properties.find(name);
    if (found == rt().last_properties.end()) return 0;
    *value = found->second;
    return 1;
}
// "data" (surfaces and buffers), "contexts", "components".
__attribute__((visibility("default"))) long fake_amf_count(const char* what) {
    std::lock_guard lock(rt().mutex);
    const std::string w = what;
    if (w == "data") return rt().live_data;
    if (w == "contexts") return rt().live_contexts;
    if (w == "components") return rt().live_components;
    return -1;
}

}  // extern "C"
