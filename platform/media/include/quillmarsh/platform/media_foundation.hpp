#pragma once

// Media Foundation's encoder transforms, as far as the host's hardware encoder uses them: start-up,
// enumeration of activation objects, attributes and media types, samples with memory or DXGI surface
// buffers, the transform's event queue and its codec settings. Calls answer HRESULT values as the
// platform's do. On this machine the enumeration lists the simulated machine's encoder transforms:
// one x264-backed asynchronous, D3D11-aware transform unless a test sets others.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/gpu_device.hpp"

namespace quillmarsh::platform::mf {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6);
inline constexpr HRESULT MF_E_NO_EVENTS_AVAILABLE = static_cast<HRESULT>(0xC00D3E80);
inline constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = static_cast<HRESULT>(0xC00D36E7);
inline constexpr HRESULT MF_E_TRANSFORM_NEED_MORE_INPUT = static_cast<HRESULT>(0xC00D6D72);
inline constexpr HRESULT MF_E_TRANSFORM_STREAM_CHANGE = static_cast<HRESULT>(0xC00D6D61);
inline constexpr HRESULT MF_E_NOTACCEPTING = static_cast<HRESULT>(0xC00D36B5);

inline bool succeeded(HRESULT hr) { return hr >= 0; }
// The system's error for a failed call: its message and the HRESULT.
Error system_error(HRESULT hr);

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0, data3 = 0;
    std::uint8_t data4[8] = {};
    auto operator<=>(const Guid&) const = default;
};
// Upper-case hexadecimal groups of 8, 4, 4, 4 and 12 digits joined by "-", without braces.
std::string guid_text(const Guid& guid);

// This build's values for the platform's names.
namespace guids {
extern const Guid MFT_CATEGORY_VIDEO_ENCODER, MFMediaType_Video, MFVideoFormat_NV12, MFVideoFormat_H264;
extern const Guid MF_MT_MAJOR_TYPE, MF_MT_SUBTYPE, MF_MT_AVG_BITRATE, MF_MT_FRAME_SIZE, MF_MT_FRAME_RATE,
    MF_MT_INTERLACE_MODE, MF_MT_MPEG2_PROFILE, MF_MT_YUV_MATRIX, MF_MT_VIDEO_NOMINAL_RANGE;
extern const Guid MF_TRANSFORM_ASYNC_UNLOCK, MF_LOW_LATENCY, MF_SA_D3D11_AWARE, MFT_FRIENDLY_NAME_Attribute,
    MFSampleExtension_CleanPoint;
extern const Guid CODECAPI_AVEncCommonRateControlMode, CODECAPI_AVEncCommonMeanBitRate, CODECAPI_AVEncCommonRealTime,
    CODECAPI_AVLowLatencyMode, CODECAPI_AVEncMPVDefaultBPictureCount, CODECAPI_AVEncMPVGOPSize,
    CODECAPI_AVEncVideoForceKeyFrame;
}  // namespace guids

inline constexpr std::uint32_t MFT_ENUM_FLAG_HARDWARE = 0x04;
inline constexpr std::uint32_t MFT_ENUM_FLAG_SORTANDFILTER = 0x40;
inline constexpr std::uint32_t MFSTARTUP_FULL = 0;
inline constexpr std::uint32_t MF_EVENT_FLAG_NO_WAIT = 1;
inline constexpr std::uint32_t MFT_OUTPUT_STREAM_PROVIDES_SAMPLES = 0x100;

enum MediaEventType : std::uint32_t { METransformNeedInput = 601, METransformHaveOutput = 602, MEError = 1 };
enum MessageType : std::uint32_t {
    MFT_MESSAGE_COMMAND_FLUSH = 0,
    MFT_MESSAGE_SET_D3D_MANAGER = 2,
    MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
    MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
    MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
    MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
};

using AttributeValue = std::variant<std::uint32_t, std::uint64_t, Guid, std::u16string>;

class Attributes {
public:
    virtual ~Attributes() = default;
    virtual HRESULT SetUINT32(const Guid& key, std::uint32_t value);
    virtual HRESULT GetUINT32(const Guid& key, std::uint32_t* value) const;
    HRESULT SetUINT64(const Guid& key, std::uint64_t value);
    HRESULT GetUINT64(const Guid& key, std::uint64_t* value) const;
    HRESULT SetGUID(const Guid& key, const Guid& value);
    HRESULT SetString(const Guid& key, std::u16string value);
    // Copies up to `capacity` UTF-16 units including the terminating NUL.
    HRESULT GetString(const Guid& key, char16_t* buffer, std::uint32_t capacity) const;

protected:
    std::map<Guid, AttributeValue> values_;
};

using MediaType = Attributes;
HRESULT MFCreateMediaType(std::shared_ptr<MediaType>* type);

class MediaBuffer {
public:
    virtual ~MediaBuffer();
    virtual HRESULT Lock(std::uint8_t** data, std::uint32_t* max_length, std::uint32_t* current_length);
    virtual HRESULT Unlock();
    HRESULT SetCurrentLength(std::uint32_t length);
    std::uint32_t current_length() const { return length_; }
    // The texture of a DXGI surface buffer; null for memory.
    const d3d11::TexturePtr& texture() const { return texture_; }

protected:
    friend HRESULT MFCreateMemoryBuffer(std::uint32_t, std::shared_ptr<MediaBuffer>*);
    friend HRESULT MFCreateDXGISurfaceBuffer(const d3d11::TexturePtr&, std::uint32_t, bool, std::shared_ptr<MediaBuffer>*);
    std::vector<std::uint8_t> bytes_;
    std::uint32_t length_ = 0;
    d3d11::TexturePtr texture_;
};
HRESULT MFCreateMemoryBuffer(std::uint32_t max_length, std::shared_ptr<MediaBuffer>* buffer);
HRESULT MFCreateDXGISurfaceBuffer(const d3d11::TexturePtr& texture, std::uint32_t subresource, bool bottom_up,
                                  std::shared_ptr<MediaBuffer>* buffer);

class Sample : public Attributes {
public:
    HRESULT AddBuffer(std::shared_ptr<MediaBuffer> buffer);
    const std::vector<std::shared_ptr<MediaBuffer>>& buffers() const { return buffers_; }
    HRESULT SetSampleTime(std::int64_t time);
    HRESULT GetSampleTime(std::int64_t* time) const;
    HRESULT SetSampleDuration(std::int64_t duration);
    HRESULT GetSampleDuration(std::int64_t* duration) const;
    HRESULT ConvertToContiguousBuffer(std::shared_ptr<MediaBuffer>* buffer);

private:
    std::vector<std::shared_ptr<MediaBuffer>> buffers_;
    std::optional<std::int64_t> time_, duration_;
};
HRESULT MFCreateSample(std::shared_ptr<Sample>* sample);

struct MediaEvent {
    std::uint32_t type = 0;
    HRESULT GetType(std::uint32_t* out) const {
        *out = type;
        return S_OK;
    }
};

class MediaEventGenerator {
public:
    virtual ~MediaEventGenerator() = default;
    virtual HRESULT GetEvent(std::uint32_t flags, std::shared_ptr<MediaEvent>* event) = 0;
};

enum VarType : std::uint16_t { VT_BOOL = 11, VT_UI4 = 19 };
inline constexpr std::int16_t VARIANT_TRUE = -1;
struct Variant {
    VarType vt = VT_UI4;
    std::uint32_t ulVal = 0;
    std::int16_t boolVal = 0;
};

class CodecApi {
public:
    virtual ~CodecApi() = default;
    virtual HRESULT SetValue(const Guid& api, const Variant& value) = 0;
};

class DXGIDeviceManager {
public:
    HRESULT ResetDevice(const d3d11::DevicePtr& device, std::uint32_t token);
    const d3d11::DevicePtr& device() const { return device_; }

private:
    friend HRESULT MFCreateDXGIDeviceManager(std::uint32_t*, std::shared_ptr<DXGIDeviceManager>*);
    std::uint32_t token_ = 0;
    d3d11::DevicePtr device_;
};
HRESULT MFCreateDXGIDeviceManager(std::uint32_t* reset_token, std::shared_ptr<DXGIDeviceManager>* manager);

struct OutputStreamInfo {
    std::uint32_t dwFlags = 0;
    std::uint32_t cbSize = 0;
    std::uint32_t cbAlignment = 0;
};

struct OutputDataBuffer {
    std::uint32_t dwStreamID = 0;
    std::shared_ptr<Sample> pSample;
    std::uint32_t dwStatus = 0;
    std::shared_ptr<void> pEvents;
};

class Transform {
public:
    virtual ~Transform() = default;
    virtual HRESULT GetAttributes(std::shared_ptr<Attributes>* attributes) = 0;
    virtual HRESULT GetStreamIDs(std::uint32_t input_size, std::uint32_t* inputs, std::uint32_t output_size,
                                 std::uint32_t* outputs) = 0;
    virtual HRESULT SetOutputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) = 0;
    virtual HRESULT SetInputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) = 0;
    virtual HRESULT GetOutputAvailableType(std::uint32_t stream, std::uint32_t index,
                                           std::shared_ptr<MediaType>* type) = 0;
    virtual HRESULT GetOutputStreamInfo(std::uint32_t stream, OutputStreamInfo* info) = 0;
    // MFT_MESSAGE_SET_D3D_MANAGER takes the manager's address as its parameter.
    virtual HRESULT ProcessMessage(MessageType message, std::uintptr_t param) = 0;
    virtual HRESULT ProcessInput(std::uint32_t stream, Sample* sample, std::uint32_t flags) = 0;
    virtual HRESULT ProcessOutput(std::uint32_t flags, std::uint32_t count, OutputDataBuffer* buffers,
                                  std::uint32_t* status) = 0;
    // QueryInterface for ICodecAPI and IMFMediaEventGenerator: null when the transform has none.
    virtual CodecApi* codec_api() = 0;
    virtual MediaEventGenerator* event_generator() = 0;
};

class Activate : public Attributes {
public:
    virtual HRESULT ActivateObject(std::shared_ptr<Transform>* transform) = 0;
    virtual HRESULT ShutdownObject() = 0;
};

struct RegisterTypeInfo {
    Guid major_type;
    Guid subtype;
};

HRESULT MFStartup(std::uint32_t version, std::uint32_t flags);
HRESULT MFTEnumEx(const Guid& category, std::uint32_t flags, const RegisterTypeInfo* input,
                  const RegisterTypeInfo* output, std::vector<std::shared_ptr<Activate>>* activates);

// The simulated machine's encoder transforms, each backed by x264, and what a test scripts.
struct SimulatedTransform {
    std::u16string friendly_name = u"Quillmarsh x264 H.264 encoder";
    bool d3d11_aware = true;
    bool has_codec_api = true;
    bool sends_need_input = true;
    bool stream_change_first = false;  // the first ProcessOutput answers a stream change
    bool sample_time = true;           // outputs carry their sample time
    bool asynchronous = true;          // offers its event queue
    std::set<std::string> failing_steps;  // "ActivateObject", "GetAttributes", "AsyncUnlock", "SetOutputType",
                                          // "SetInputType", "ProcessInput", "ProcessOutput", "GetEvent", ...
    std::set<Guid> refused_codec_values;
};
struct SimulatedMediaFoundation {
    bool startup_fails = false;
    bool enum_fails = false;
    std::vector<SimulatedTransform> transforms{SimulatedTransform{}};
};
void set_simulated_media_foundation(SimulatedMediaFoundation machine);

// What the simulated transforms were told, for tests: the codec values set and the last types.
struct TransformRecord {
    std::map<Guid, Variant> codec_values;
    std::shared_ptr<MediaType> output_type, input_type;
    std::vector<MessageType> messages;
    bool shut_down = false;
    bool gpu_attached = false;
    int force_keyframes = 0;
    std::vector<std::int64_t> input_times, input_durations;  // of every sample handed in
};
// The record of the transform at `index` of the last enumeration.
TransformRecord simulated_transform_record(std::size_t index);

}  // namespace quillmarsh::platform::mf
