#include <string>

#include "encode/encode_log.hpp"
#include "encode/media_foundation_encoder.hpp"
#include "encode/media_foundation_log.hpp"
#include "quillmarsh/cli/utf8.hpp"

namespace quillmarsh::host::encode {

namespace {

using mf::HRESULT;
namespace g = mf::guids;

Error step_error(const char* step, HRESULT hr) { return mf::system_error(hr).context(step); }

Result<void> check(HRESULT hr, const char* step) {
    if (!mf::succeeded(hr)) return fail(step_error(step, hr));
    return {};
}

Result<void> check(HRESULT hr) {
    if (!mf::succeeded(hr)) return fail(mf::system_error(hr));
    return {};
}

struct Derived {
    std::uint32_t bps, gop;
    std::uint64_t frame_size, frame_rate;
};

Derived derive(const EncoderConfig& c) {
    const std::uint64_t bps = std::uint64_t{c.bitrate_kbps} * 1000;
    const std::uint64_t gop = std::uint64_t{c.fps} * 600;
    return {bps > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bps),
            gop > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(gop),
            (std::uint64_t{c.width} << 32) | c.height, (std::uint64_t{c.fps} << 32) | 1};
}

std::string utf8_of(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        const char32_t c = *text;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return cli::lossy_utf8(out);
}

Result<void> set_types(mf::Transform& t, const Derived& d, std::uint32_t in_id, std::uint32_t out_id) {
    std::shared_ptr<mf::MediaType> out;
    if (auto r = check(mf::MFCreateMediaType(&out), "output media type"); !r) return r;
    out->SetGUID(g::MF_MT_MAJOR_TYPE, g::MFMediaType_Video);
    out->SetGUID(g::MF_MT_SUBTYPE, g::MFVideoFormat_H264);
    out->SetUINT32(g::MF_MT_AVG_BITRATE, d.bps);
    out->SetUINT64(g::MF_MT_FRAME_SIZE, d.frame_size);
    out->SetUINT64(g::MF_MT_FRAME_RATE, d.frame_rate);
    out->SetUINT32(g::MF_MT_INTERLACE_MODE, 2);
    out->SetUINT32(g::MF_MT_MPEG2_PROFILE, 66);
    out->SetUINT32(g::MF_MT_YUV_MATRIX, 2);
    out->SetUINT32(g::MF_MT_VIDEO_NOMINAL_RANGE, 2);  // 16-235, as the NV12 pictures are
    if (auto r = check(t.SetOutputType(out_id, out.get(), 0), "set output type"); !r) return r;

    std::shared_ptr<mf::MediaType> in;
    if (auto r = check(mf::MFCreateMediaType(&in), "input media type"); !r) return r;
    in->SetGUID(g::MF_MT_MAJOR_TYPE, g::MFMediaType_Video);
    in->SetGUID(g::MF_MT_SUBTYPE, g::MFVideoFormat_NV12);
    in->SetUINT64(g::MF_MT_FRAME_SIZE, d.frame_size);
    in->SetUINT64(g::MF_MT_FRAME_RATE, d.frame_rate);
    in->SetUINT32(g::MF_MT_INTERLACE_MODE, 2);
    in->SetUINT32(g::MF_MT_YUV_MATRIX, 2);
    in->SetUINT32(g::MF_MT_VIDEO_NOMINAL_RANGE, 2);
    return check(t.SetInputType(in_id, in.get(), 0), "set input type");
}

mf::Variant ui4(std::uint32_t v) { return mf::Variant{mf::VT_UI4, v, 0}; }
mf::Variant yes() { return mf::Variant{mf::VT_BOOL, 0, mf::VARIANT_TRUE}; }

Result<std::unique_ptr<MediaFoundationEncoder>> try_candidate(mf::Activate& activate, const EncoderConfig& config,
                                                              const std::optional<capture::d3d11::DevicePair>& device) {
    std::optional<capture::d3d11::DevicePair> gpu = device;
    char16_t friendly[128] = {};
    if (mf::succeeded(activate.GetString(g::MFT_FRIENDLY_NAME_Attribute, friendly, 128))) {
        log::info(kMediaFoundationLog, "Media Foundation encoder: {}", utf8_of(friendly));
    }
    std::shared_ptr<mf::Transform> transform;
    if (auto r = check(activate.ActivateObject(&transform), "activate MFT"); !r) return fail(std::move(r.error()));
    std::shared_ptr<mf::Attributes> attributes;
    if (auto r = check(transform->GetAttributes(&attributes), "MFT attributes"); !r) return fail(std::move(r.error()));
    if (auto r = check(attributes->SetUINT32(g::MF_TRANSFORM_ASYNC_UNLOCK, 1), "async unlock"); !r) {
        return fail(std::move(r.error()));
    }
    attributes->SetUINT32(g::MF_LOW_LATENCY, 1);

    std::shared_ptr<mf::DXGIDeviceManager> manager;
    std::uint32_t aware = 0;
    if (gpu && mf::succeeded(attributes->GetUINT32(g::MF_SA_D3D11_AWARE, &aware)) && aware != 0) {
        std::uint32_t token = 0;
        mf::MFCreateDXGIDeviceManager(&token, &manager);
        if (!manager) return fail("DXGI device manager missing");
        if (auto r = check(manager->ResetDevice(gpu->device, token)); !r) return fail(std::move(r.error()));
        if (auto r = check(transform->ProcessMessage(mf::MFT_MESSAGE_SET_D3D_MANAGER,
                                                     reinterpret_cast<std::uintptr_t>(manager.get())),
                           "attach capture GPU to MFT");
            !r) {
            return fail(std::move(r.error()));
        }
    } else {
        gpu.reset();
    }

    const Derived d = derive(config);
    if (mf::CodecApi* api = transform->codec_api()) {
        set_codec_value(*api, g::CODECAPI_AVEncCommonRateControlMode, ui4(0));
        set_codec_value(*api, g::CODECAPI_AVEncCommonMeanBitRate, ui4(d.bps));
        set_codec_value(*api, g::CODECAPI_AVEncCommonRealTime, yes());
        set_codec_value(*api, g::CODECAPI_AVLowLatencyMode, yes());
        set_codec_value(*api, g::CODECAPI_AVEncMPVDefaultBPictureCount, ui4(0));
        set_codec_value(*api, g::CODECAPI_AVEncMPVGOPSize, ui4(d.gop));
    }
    std::uint32_t in_id = 0, out_id = 0;
    if (!mf::succeeded(transform->GetStreamIDs(1, &in_id, 1, &out_id))) in_id = out_id = 0;
    if (auto r = set_types(*transform, d, in_id, out_id); !r) return fail(std::move(r.error()));
    if (transform->event_generator() == nullptr) return fail("MFT is not asynchronous");
    for (auto message : {mf::MFT_MESSAGE_COMMAND_FLUSH, mf::MFT_MESSAGE_NOTIFY_BEGIN_STREAMING,
                         mf::MFT_MESSAGE_NOTIFY_START_OF_STREAM}) {
        if (auto r = check(transform->ProcessMessage(message, 0)); !r) return fail(std::move(r.error()));
    }
    return std::make_unique<MediaFoundationEncoder>(
        config, MediaFoundationEncoder::Parts{std::move(transform), std::move(gpu), std::move(manager), in_id, out_id});
}

}  // namespace

void set_codec_value(mf::CodecApi& api, const mf::Guid& property, const mf::Variant& value) {
    const HRESULT hr = api.SetValue(property, value);
    if (mf::succeeded(hr)) return;
    if (property == g::CODECAPI_AVEncCommonRealTime || property == g::CODECAPI_AVLowLatencyMode) {
        log::warn(kMediaFoundationLog, "hardware encoder rejected real-time setting {}: {}", mf::guid_text(property),
                  mf::system_error(hr));
    } else {
        log::debug(kMediaFoundationLog, "codec api {} rejected: {}", mf::guid_text(property), mf::system_error(hr));
    }
}

Result<VideoEncoderPtr> activate_mft_encoder(EncoderConfig config, const std::optional<capture::d3d11::DevicePair>& gpu,
                                             config::EncoderPreference) {
    if (auto r = check(mf::MFStartup(0x20070, mf::MFSTARTUP_FULL), "MFStartup"); !r) return fail(std::move(r.error()));
    const mf::RegisterTypeInfo input{g::MFMediaType_Video, g::MFVideoFormat_NV12};
    const mf::RegisterTypeInfo output{g::MFMediaType_Video, g::MFVideoFormat_H264};
    std::vector<std::shared_ptr<mf::Activate>> candidates;
    if (auto r = check(mf::MFTEnumEx(g::MFT_CATEGORY_VIDEO_ENCODER,
                                     mf::MFT_ENUM_FLAG_HARDWARE | mf::MFT_ENUM_FLAG_SORTANDFILTER, &input, &output,
                                     &candidates),
                       "MFTEnumEx");
        !r) {
        return fail(std::move(r.error()));
    }
    std::erase(candidates, nullptr);
    if (candidates.empty()) return fail("no hardware H.264 encoder MFT on this machine");
    std::vector<std::string> failures;
    for (const auto& candidate : candidates) {
        auto encoder = try_candidate(*candidate, config, gpu);
        if (encoder) return VideoEncoderPtr(std::move(*encoder));
        std::string text = encoder.error().chain_text();
        log::warn(kMediaFoundationLog, "hardware MFT candidate failed: {}", text);
        candidate->ShutdownObject();
        failures.push_back(std::move(text));
    }
    return fail(fmt::format("all hardware MFTs failed: {}", fmt::join(failures, "; ")));
}

}  // namespace quillmarsh::host::encode
