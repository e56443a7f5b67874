#include "quillmarsh/platform/media_foundation.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace quillmarsh::platform::mf {

Error system_error(HRESULT hr) {
    const char* text = "the operation failed";
    switch (hr) {
        case E_FAIL: text = "Unspecified error"; break;
        case E_NOINTERFACE: text = "No such interface supported"; break;
        case E_INVALIDARG: text = "The parameter is incorrect"; break;
        case MF_E_ATTRIBUTENOTFOUND: text = "The requested attribute was not found"; break;
        case MF_E_NOTACCEPTING: text = "The object is not accepting input"; break;
        default: break;
    }
    return Error(fmt::format("{} (HRESULT 0x{:08X})", text, static_cast<std::uint32_t>(hr)));
}

std::string guid_text(const Guid& g) {
    return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", g.data1, g.data2,
                       g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                       g.data4[7]);
}

namespace guids {
namespace {
// This build's own values: one family, told apart by the first word.
constexpr Guid ours(std::uint32_t n) { return Guid{n, 0x5153, 0x4D46, {0x8A, 0x1E, 0x51, 0x4D, 0x48, 0x00, 0x00, 0x01}}; }
}  // namespace
const Guid MFT_CATEGORY_VIDEO_ENCODER = ours(0xF79EAC7D), MFMediaType_Video = ours(0x73646976),
           MFVideoFormat_NV12 = ours(0x3231564E), MFVideoFormat_H264 = ours(0x34363248);
const Guid MF_MT_MAJOR_TYPE = ours(0x48EBA18E), MF_MT_SUBTYPE = ours(0xF7E34C9A), MF_MT_AVG_BITRATE = ours(0x20332624),
           MF_MT_FRAME_SIZE = ours(0x1652C33D), MF_MT_FRAME_RATE = ours(0xC459A2E8),
           MF_MT_INTERLACE_MODE = ours(0xE2724BB8), MF_MT_MPEG2_PROFILE = ours(0xAD76A80B),
           MF_MT_YUV_MATRIX = ours(0x3E23D450), MF_MT_VIDEO_NOMINAL_RANGE = ours(0xC21B8EE5);
const Guid MF_TRANSFORM_ASYNC_UNLOCK = ours(0xE5666D6B), MF_LOW_LATENCY = ours(0x9C27891A),
           MF_SA_D3D11_AWARE = ours(0x206B4FC8), MFT_FRIENDLY_NAME_Attribute = ours(0x314FFBAE),
           MFSampleExtension_CleanPoint = ours(0x9CDF01D8);
const Guid CODECAPI_AVEncCommonRateControlMode = ours(0x1C0608E9), CODECAPI_AVEncCommonMeanBitRate = ours(0xF7222374),
           CODECAPI_AVEncCommonRealTime = ours(0x143A0FF6), CODECAPI_AVLowLatencyMode = ours(0x9C27891B),
           CODECAPI_AVEncMPVDefaultBPictureCount = ours(0x8D390AAC), CODECAPI_AVEncMPVGOPSize = ours(0x95F31B26),
           CODECAPI_AVEncVideoForceKeyFrame = ours(0x398C1B98);
}  // namespace guids

template <class T>
static HRESULT get_value(const std::map<Guid, AttributeValue>& values, const Guid& key, T* out) {
    auto found = values.find(key);
    if (found == values.end()) return MF_E_ATTRIBUTENOTFOUND;
    const T* value = std::get_if<T>(&found->second);
    if (value == nullptr) return static_cast<HRESULT>(0xC00D36E8);  // the attribute has another type
    *out = *value;
    return S_OK;
}

HRESULT Attributes::SetUINT32(const Guid& key, std::uint32_t value) {
    values_[key] = value;
    return S_OK;
}
HRESULT Attributes::GetUINT32(const Guid& key, std::uint32_t* value) const { return get_value(values_, key, value); }
HRESULT Attributes::SetUINT64(const Guid& key, std::uint64_t value) {
    values_[key] = value;
    return S_OK;
}
HRESULT Attributes::GetUINT64(const Guid& key, std::uint64_t* value) const { return get_value(values_, key, value); }
HRESULT Attributes::SetGUID(const Guid& key, const Guid& value) {
    values_[key] = value;
    return S_OK;
}
HRESULT Attributes::SetString(const Guid& key, std::u16string value) {
    values_[key] = std::move(value);
    return S_OK;
}
HRESULT Attributes::GetString(const Guid& key, char16_t* buffer, std::uint32_t capacity) const {
    std::u16string text;
    if (HRESULT hr = get_value(values_, key, &text); !succeeded(hr)) return hr;
    if (text.size() + 1 > capacity) return static_cast<HRESULT>(0x8007007A);  // the buffer is too small
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return S_OK;
}

HRESULT MFCreateMediaType(std::shared_ptr<MediaType>* type) {
    *type = std::make_shared<MediaType>();
    return S_OK;
}

HRESULT MediaBuffer::Lock(std::uint8_t** data, std::uint32_t* max_length, std::uint32_t* current_length) {
    if (texture_) return E_NOINTERFACE;
    *data = bytes_.data();
    if (max_length != nullptr) *max_length = static_cast<std::uint32_t>(bytes_.size());
    if (current_length != nullptr) *current_length = length_;
    return S_OK;
}
HRESULT MediaBuffer::Unlock() { return S_OK; }
HRESULT MediaBuffer::SetCurrentLength(std::uint32_t length) {
    if (!texture_ && length > bytes_.size()) return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

namespace {

// Memory of buffers let go of, for the next of the same size: a 1080p picture a frame in fresh memory cost
// its encoder or decoder thread about 2 ms of page faults and zero filling (large blocks are mapped on their
// own). A new buffer's bytes are undefined, as the system's are.
class IdleMemory {
public:
    std::vector<std::uint8_t> take(std::size_t size) {
        std::lock_guard lock(mutex_);
        // The latest let go of is the likeliest still in the cache.
        const auto found = std::find_if(idle_.rbegin(), idle_.rend(), [&](const auto& bytes) { return bytes.size() == size; });
        if (found == idle_.rend()) return std::vector<std::uint8_t>(size);
        std::vector<std::uint8_t> bytes = std::move(*found);
        idle_.erase(std::next(found).base());
        return bytes;
    }
    void give_back(std::vector<std::uint8_t> bytes) {
        if (bytes.empty()) return;
        std::lock_guard lock(mutex_);
        if (idle_.size() == kKept) idle_.erase(idle_.begin());
        idle_.push_back(std::move(bytes));
    }

private:
    static constexpr std::size_t kKept = 4;
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> idle_;
};

IdleMemory& idle_memory() {
    static IdleMemory* memory = new IdleMemory();  // buffers may go after static destruction began
    return *memory;
}

}  // namespace

MediaBuffer::~MediaBuffer() { idle_memory().give_back(std::move(bytes_)); }

HRESULT MFCreateMemoryBuffer(std::uint32_t max_length, std::shared_ptr<MediaBuffer>* buffer) {
    auto b = std::make_shared<MediaBuffer>();
    b->bytes_ = idle_memory().take(max_length);
    *buffer = std::move(b);
    return S_OK;
}

HRESULT MFCreateDXGISurfaceBuffer(const d3d11::TexturePtr& texture, std::uint32_t subresource, bool bottom_up,
                                  std::shared_ptr<MediaBuffer>* buffer) {
    if (!texture || subresource != 0 || bottom_up) return E_INVALIDARG;
    auto b = std::make_shared<MediaBuffer>();
    b->texture_ = texture;
    *buffer = std::move(b);
    return S_OK;
}

HRESULT Sample::AddBuffer(std::shared_ptr<MediaBuffer> buffer) {
    buffers_.push_back(std::move(buffer));
    return S_OK;
}
HRESULT Sample::SetSampleTime(std::int64_t time) {
    time_ = time;
    return S_OK;
}
HRESULT Sample::GetSampleTime(std::int64_t* time) const {
    if (!time_) return MF_E_NO_SAMPLE_TIMESTAMP;
    *time = *time_;
    return S_OK;
}
HRESULT Sample::SetSampleDuration(std::int64_t duration) {
    duration_ = duration;
    return S_OK;
}
HRESULT Sample::GetSampleDuration(std::int64_t* duration) const {
    if (!duration_) return MF_E_NO_SAMPLE_TIMESTAMP;
    *duration = *duration_;
    return S_OK;
}
HRESULT Sample::ConvertToContiguousBuffer(std::shared_ptr<MediaBuffer>* buffer) {
    if (buffers_.empty()) return E_FAIL;
    if (buffers_.size() == 1) {
        *buffer = buffers_.front();
        return S_OK;
    }
    std::uint32_t total = 0;
    for (const auto& b : buffers_) total += b->current_length();
    std::shared_ptr<MediaBuffer> joined;
    MFCreateMemoryBuffer(total, &joined);
    std::uint8_t* out = nullptr;
    joined->Lock(&out, nullptr, nullptr);
    for (const auto& b : buffers_) {
        std::uint8_t* data = nullptr;
        if (!succeeded(b->Lock(&data, nullptr, nullptr))) return E_FAIL;
        std::memcpy(out, data, b->current_length());
        out += b->current_length();
    }
    joined->SetCurrentLength(total);
    *buffer = joined;
    return S_OK;
}
HRESULT MFCreateSample(std::shared_ptr<Sample>* sample) {
    *sample = std::make_shared<Sample>();
    return S_OK;
}

HRESULT DXGIDeviceManager::ResetDevice(const d3d11::DevicePtr& device, std::uint32_t token) {
    if (!device || token != token_) return E_INVALIDARG;
    device_ = device;
    return S_OK;
}

HRESULT MFCreateDXGIDeviceManager(std::uint32_t* reset_token, std::shared_ptr<DXGIDeviceManager>* manager) {
    static std::uint32_t next_token = 0x51;
    auto m = std::make_shared<DXGIDeviceManager>();
    m->token_ = ++next_token;
    *reset_token = m->token_;
    *manager = std::move(m);
    return S_OK;
}

}  // namespace quillmarsh::platform::mf
