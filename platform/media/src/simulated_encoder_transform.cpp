// The simulated machine's asynchronous H.264 encoder transforms, backed by x264, and their scripts.

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "quillmarsh/platform/media_foundation.hpp"
#include "quillmarsh/platform/simulated_video_encoder.hpp"

namespace quillmarsh::platform::mf {

namespace {

std::mutex machine_mutex;
SimulatedMediaFoundation machine;
std::vector<std::shared_ptr<TransformRecord>> records;

struct PendingOutput {
    std::vector<std::uint8_t> bytes;
    std::int64_t time;
    bool clean_point;
};

class X264Transform final : public Transform, public MediaEventGenerator, public CodecApi {
public:
    X264Transform(SimulatedTransform script, std::shared_ptr<TransformRecord> record)
        : script_(std::move(script)), record_(std::move(record)), attributes_(std::make_shared<Attributes>()) {
        if (script_.d3d11_aware) attributes_->SetUINT32(guids::MF_SA_D3D11_AWARE, 1);
    }

    HRESULT GetAttributes(std::shared_ptr<Attributes>* attributes) override {
        if (fails("GetAttributes")) return E_FAIL;
        if (fails("AsyncUnlock")) {
            *attributes = std::make_shared<RefusingAttributes>(attributes_);
        } else {
            *attributes = attributes_;
        }
        return S_OK;
    }
    HRESULT GetStreamIDs(std::uint32_t, std::uint32_t*, std::uint32_t, std::uint32_t*) override {
        return static_cast<HRESULT>(0x80004001);  // fixed stream ids 0
    }
    HRESULT SetOutputType(std::uint32_t, const MediaType* type, std::uint32_t) override {
        if (fails("SetOutputType")) return E_INVALIDARG;
        record_->output_type = std::make_shared<MediaType>(*type);
        return S_OK;
    }
    HRESULT SetInputType(std::uint32_t, const MediaType* type, std::uint32_t) override {
        if (fails("SetInputType")) return E_INVALIDARG;
        record_->input_type = std::make_shared<MediaType>(*type);
        return S_OK;
    }
    HRESULT GetOutputAvailableType(std::uint32_t, std::uint32_t index, std::shared_ptr<MediaType>* type) override {
        if (index != 0 || !record_->output_type) return static_cast<HRESULT>(0xC00D36B9);
        *type = std::make_shared<MediaType>(*record_->output_type);
        return S_OK;
    }
    HRESULT GetOutputStreamInfo(std::uint32_t, OutputStreamInfo* info) override {
        *info = OutputStreamInfo{0, width_ * height_ * 3 / 2, 0};
        return S_OK;
    }
    HRESULT ProcessMessage(MessageType message, std::uintptr_t param) override {
        record_->messages.push_back(message);
        if (message == MFT_MESSAGE_SET_D3D_MANAGER) {
            if (fails("SetD3DManager") || param == 0) return E_FAIL;
            record_->gpu_attached = true;
        } else if (message == MFT_MESSAGE_NOTIFY_BEGIN_STREAMING) {
            return begin_streaming();
        } else if (message == MFT_MESSAGE_NOTIFY_START_OF_STREAM) {
            if (script_.sends_need_input) queue(METransformNeedInput), queue(METransformNeedInput);
        }
        return S_OK;
    }
    HRESULT ProcessInput(std::uint32_t, Sample* sample, std::uint32_t) override {
        if (fails("ProcessInput")) return E_FAIL;
        if (!encoder_ || sample == nullptr || sample->buffers().empty()) return MF_E_NOTACCEPTING;
        const auto& buffer = sample->buffers().front();
        simulated::EncodedPicture picture;
        std::int64_t time = 0, duration = 0;
        sample->GetSampleTime(&time);
        sample->GetSampleDuration(&duration);
        record_->input_times.push_back(time);
        record_->input_durations.push_back(duration);
        if (buffer->texture()) {
            picture = encoder_->encode(*buffer->texture()->header(), force_keyframe_, time);
        } else {
            std::uint8_t* data = nullptr;
            buffer->Lock(&data, nullptr, nullptr);
            if (buffer->current_length() < width_ * height_ * 3 / 2) return E_INVALIDARG;
            picture = encoder_->encode_planes(data, width_, force_keyframe_, time);
            buffer->Unlock();
        }
        force_keyframe_ = false;
        if (picture.bytes.empty()) return E_FAIL;
        outputs_.push_back({std::move(picture.bytes), time, picture.idr});
        queue(METransformHaveOutput);
        if (script_.sends_need_input) queue(METransformNeedInput);
        return S_OK;
    }
    HRESULT ProcessOutput(std::uint32_t, std::uint32_t count, OutputDataBuffer* buffers, std::uint32_t* status) override {
        if (fails("ProcessOutput")) return E_FAIL;
        if (count != 1 || status == nullptr) return E_INVALIDARG;
        if (outputs_.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
        if (script_.stream_change_first && !stream_changed_) {
            stream_changed_ = true;
            queue(METransformHaveOutput);
            return MF_E_TRANSFORM_STREAM_CHANGE;
        }
        if (!buffers[0].pSample || buffers[0].pSample->buffers().empty()) return E_INVALIDARG;
        PendingOutput out = std::move(outputs_.front());
        outputs_.pop_front();
        const auto& buffer = buffers[0].pSample->buffers().front();
        std::uint8_t* data = nullptr;
        std::uint32_t max = 0;
        buffer->Lock(&data, &max, nullptr);
        if (out.bytes.size() > max) return E_FAIL;
        std::memcpy(data, out.bytes.data(), out.bytes.size());
        buffer->SetCurrentLength(static_cast<std::uint32_t>(out.bytes.size()));
        buffer->Unlock();
        if (script_.sample_time) buffers[0].pSample->SetSampleTime(out.time);
        buffers[0].pSample->SetUINT32(guids::MFSampleExtension_CleanPoint, out.clean_point ? 1 : 0);
        *status = 0;
        return S_OK;
    }
    CodecApi* codec_api() override { return script_.has_codec_api ? this : nullptr; }
    MediaEventGenerator* event_generator() override { return script_.asynchronous ? this : nullptr; }

    HRESULT GetEvent(std::uint32_t flags, std::shared_ptr<MediaEvent>* event) override {
        if (fails("GetEvent")) return E_FAIL;
        if ((flags & MF_EVENT_FLAG_NO_WAIT) == 0) return E_INVALIDARG;  // nothing here blocks
        if (events_.empty()) return MF_E_NO_EVENTS_AVAILABLE;
        *event = std::make_shared<MediaEvent>(MediaEvent{events_.front()});
        events_.pop_front();
        return S_OK;
    }

    HRESULT SetValue(const Guid& api, const Variant& value) override {
        if (script_.refused_codec_values.contains(api)) return E_INVALIDARG;
        record_->codec_values[api] = value;
        if (api == guids::CODECAPI_AVEncVideoForceKeyFrame && value.ulVal != 0) {
            force_keyframe_ = true;
            ++record_->force_keyframes;
        }
        if (api == guids::CODECAPI_AVEncCommonMeanBitRate && encoder_) encoder_->set_bitrate(value.ulVal / 1000);
        return S_OK;
    }

private:
    // Attributes whose MF_TRANSFORM_ASYNC_UNLOCK cannot be set.
    struct RefusingAttributes final : Attributes {
        explicit RefusingAttributes(std::shared_ptr<Attributes> inner) : inner(std::move(inner)) {}
        HRESULT SetUINT32(const Guid& key, std::uint32_t value) override {
            if (key == guids::MF_TRANSFORM_ASYNC_UNLOCK) return E_FAIL;
            return inner->SetUINT32(key, value);
        }
        HRESULT GetUINT32(const Guid& key, std::uint32_t* value) const override { return inner->GetUINT32(key, value); }
        std::shared_ptr<Attributes> inner;
    };

    bool fails(const char* step) const { return script_.failing_steps.contains(step); }
    void queue(MediaEventType type) { events_.push_back(type); }

    HRESULT begin_streaming() {
        if (!record_->input_type || !record_->output_type) return static_cast<HRESULT>(0xC00D6D60);
        std::uint64_t size = 0, rate = 0;
        std::uint32_t bps = 0;
        record_->input_type->GetUINT64(guids::MF_MT_FRAME_SIZE, &size);
        record_->input_type->GetUINT64(guids::MF_MT_FRAME_RATE, &rate);
        record_->output_type->GetUINT32(guids::MF_MT_AVG_BITRATE, &bps);
        width_ = static_cast<std::uint32_t>(size >> 32);
        height_ = static_cast<std::uint32_t>(size);
        if (width_ == 0 || height_ == 0) return E_INVALIDARG;
        encoder_ = simulated::make_x264(width_, height_, static_cast<std::uint32_t>(rate >> 32), bps / 1000);
        return S_OK;
    }

    SimulatedTransform script_;
    std::shared_ptr<TransformRecord> record_;
    std::shared_ptr<Attributes> attributes_;
    std::unique_ptr<simulated::FakeVideoEncoder> encoder_;
    std::deque<std::uint32_t> events_;
    std::deque<PendingOutput> outputs_;
    std::uint32_t width_ = 0, height_ = 0;
    bool force_keyframe_ = false;
    bool stream_changed_ = false;
};

class X264Activate final : public Activate {
public:
    X264Activate(SimulatedTransform script, std::shared_ptr<TransformRecord> record)
        : script_(std::move(script)), record_(std::move(record)) {
        SetString(guids::MFT_FRIENDLY_NAME_Attribute, script_.friendly_name);
    }
    HRESULT ActivateObject(std::shared_ptr<Transform>* transform) override {
        if (script_.failing_steps.contains("ActivateObject")) return E_FAIL;
        *transform = std::make_shared<X264Transform>(script_, record_);
        return S_OK;
    }
    HRESULT ShutdownObject() override {
        record_->shut_down = true;
        return S_OK;
    }

private:
    SimulatedTransform script_;
    std::shared_ptr<TransformRecord> record_;
};

}  // namespace

void set_simulated_media_foundation(SimulatedMediaFoundation m) {
    std::lock_guard lock(machine_mutex);
    machine = std::move(m);
}

TransformRecord simulated_transform_record(std::size_t index) {
    std::lock_guard lock(machine_mutex);
    return index < records.size() ? *records[index] : TransformRecord{};
}

HRESULT MFStartup(std::uint32_t, std::uint32_t) {
    std::lock_guard lock(machine_mutex);
    return machine.startup_fails ? E_FAIL : S_OK;
}

HRESULT MFTEnumEx(const Guid& category, std::uint32_t flags, const RegisterTypeInfo* input,
                  const RegisterTypeInfo* output, std::vector<std::shared_ptr<Activate>>* activates) {
    std::lock_guard lock(machine_mutex);
    if (machine.enum_fails) return E_FAIL;
    activates->clear();
    records.clear();
    const bool wanted = category == guids::MFT_CATEGORY_VIDEO_ENCODER && (flags & MFT_ENUM_FLAG_HARDWARE) != 0 &&
                        input != nullptr && input->subtype == guids::MFVideoFormat_NV12 && output != nullptr &&
                        output->subtype == guids::MFVideoFormat_H264;
    if (!wanted) return S_OK;
    for (const SimulatedTransform& script : machine.transforms) {
        records.push_back(std::make_shared<TransformRecord>());
        activates->push_back(std::make_shared<X264Activate>(script, records.back()));
    }
    return S_OK;
}

}  // namespace quillmarsh::platform::mf
