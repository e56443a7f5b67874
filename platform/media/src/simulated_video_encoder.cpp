#include "quillmarsh/platform/simulated_video_encoder.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include <sched.h>
#include <x264.h>
#include <x265.h>

#if defined(QUILLMARSH_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillmarsh::platform::simulated {

namespace {

// x265 3.5 keeps copies of its parameter strings past x265_encoder_close, from the open, each
// reconfiguration and the picture that applies it; those are its own.
struct X265Allocations {
#if defined(QUILLMARSH_ADDRESS_SANITIZER)
    X265Allocations() { __lsan_disable(); }
    ~X265Allocations() { __lsan_enable(); }
#endif
};

bool matches(const QmGpuTextureHeader& t, std::uint32_t width, std::uint32_t height) {
    return t.magic == QM_GPU_TEXTURE_MAGIC && t.format == QM_GPU_FORMAT_NV12 && t.width == width && t.height == height;
}

// Half the cores this thread may run on: a hardware encoder leaves the processor to capture,
// conversion and the rest of the machine, and work split over busy cores waits for the slowest part.
int half_the_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::max(1, cores / 2);
}

// A slice keeps at least 270 lines: smaller pictures take a millisecond or two on one thread.
int slice_threads(std::uint32_t height) { return std::max(1, std::min(half_the_cores(), static_cast<int>(height / 270))); }

class X264Encoder final : public FakeVideoEncoder {
public:
    X264Encoder(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t bitrate_kbps)
        : width_(width), height_(height) {
        x264_param_default_preset(&param_, "ultrafast", "zerolatency");
        // A hardware encoder takes a few ms a picture: slices side by side, each picture out of its own call.
        param_.i_threads = slice_threads(height);
        param_.b_sliced_threads = 1;
        param_.rc.i_lookahead = 0;
        param_.i_sync_lookahead = 0;
        param_.i_width = static_cast<int>(width);
        param_.i_height = static_cast<int>(height);
        param_.i_csp = X264_CSP_NV12;
        param_.i_fps_num = std::max(fps, 1u);
        param_.i_fps_den = 1;
        param_.i_keyint_max = X264_KEYINT_MAX_INFINITE;
        param_.b_repeat_headers = 1;
        param_.b_annexb = 1;
        param_.i_bframe = 0;
        param_.rc.i_rc_method = X264_RC_ABR;
        param_.rc.i_bitrate = static_cast<int>(bitrate_kbps);
        param_.vui.b_fullrange = 0;
        param_.vui.i_colorprim = 6;
        param_.vui.i_transfer = 6;
        param_.vui.i_colmatrix = 6;
        x264_param_apply_profile(&param_, "baseline");
        encoder_ = x264_encoder_open(&param_);
    }
    ~X264Encoder() override {
        if (encoder_ != nullptr) x264_encoder_close(encoder_);
    }

    EncodedPicture encode(const QmGpuTextureHeader& t, bool force_idr, std::int64_t pts) override {
        if (!matches(t, width_, height_)) return {};
        return encode_planes(qm_gpu_texture_const_pixels(&t), t.row_pitch, force_idr, pts);
    }

    EncodedPicture encode_planes(const std::uint8_t* nv12, std::uint32_t pitch, bool force_idr,
                                 std::int64_t pts) override {
        EncodedPicture out;
        if (encoder_ == nullptr) return out;
        x264_picture_t in;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_NV12;
        in.img.i_plane = 2;
        auto* pixels = const_cast<std::uint8_t*>(nv12);
        in.img.plane[0] = pixels;
        in.img.plane[1] = pixels + std::size_t(pitch) * height_;
        in.img.i_stride[0] = in.img.i_stride[1] = static_cast<int>(pitch);
        in.i_type = force_idr ? X264_TYPE_IDR : X264_TYPE_AUTO;
        in.i_pts = pts;
        x264_picture_t pic_out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int size = x264_encoder_encode(encoder_, &nals, &count, &in, &pic_out);
        if (size <= 0) return out;
        out.bytes.assign(nals[0].p_payload, nals[0].p_payload + size);
        out.idr = pic_out.i_type == X264_TYPE_IDR;
        return out;
    }

    void set_bitrate(std::uint32_t bitrate_kbps) override {
        param_.rc.i_bitrate = static_cast<int>(bitrate_kbps);
        if (encoder_ != nullptr) x264_encoder_reconfig(encoder_, &param_);
    }

private:
    std::uint32_t width_, height_;
    x264_param_t param_{};
    x264_t* encoder_ = nullptr;
};

class X265Encoder final : public FakeVideoEncoder {
public:
    X265Encoder(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t bitrate_kbps)
        : width_(width), height_(height), planes_(std::size_t(width) * height * 3 / 2) {
        X265Allocations library_owned;
        param_ = x265_param_alloc();
        x265_param_default_preset(param_, "ultrafast", "zerolatency");
        // Rows side by side (wavefront, the same stream on any number of threads); one frame thread holds no picture back.
        x265_param_parse(param_, "pools", std::to_string(half_the_cores()).c_str());
        x265_param_parse(param_, "frame-threads", "1");
        x265_param_parse(param_, "log-level", "none");
        param_->sourceWidth = static_cast<int>(width);
        param_->sourceHeight = static_cast<int>(height);
        param_->fpsNum = std::max(fps, 1u);
        param_->fpsDenom = 1;
        param_->internalCsp = X265_CSP_I420;
        param_->keyframeMax = 1 << 30;
        param_->bframes = 0;
        param_->bOpenGOP = 0;
        param_->bRepeatHeaders = 1;
        param_->bAnnexB = 1;
        param_->rc.rateControlMode = X265_RC_ABR;
        param_->rc.bitrate = static_cast<int>(bitrate_kbps);
        param_->vui.bEnableVideoSignalTypePresentFlag = 1;
        param_->vui.videoFormat = 5;
        param_->vui.bEnableVideoFullRangeFlag = 0;
        param_->vui.bEnableColorDescriptionPresentFlag = 1;
        param_->vui.colorPrimaries = 6;
        param_->vui.transferCharacteristics = 6;
        param_->vui.matrixCoeffs = 6;
        encoder_ = x265_encoder_open(param_);
    }
    ~X265Encoder() override {
        if (encoder_ != nullptr) x265_encoder_close(encoder_);
        x265_param_free(param_);
    }

    EncodedPicture encode(const QmGpuTextureHeader& t, bool force_idr, std::int64_t pts) override {
        if (!matches(t, width_, height_)) return {};
        return encode_planes(qm_gpu_texture_const_pixels(&t), t.row_pitch, force_idr, pts);
    }

    EncodedPicture encode_planes(const std::uint8_t* pixels, std::uint32_t pitch, bool force_idr,
                                 std::int64_t pts) override {
        EncodedPicture out;
        if (encoder_ == nullptr) return out;
        // x265 takes planar chroma: split the interleaved U and V.
        const std::size_t w = width_, h = height_;
        std::uint8_t* u = planes_.data() + w * h;
        std::uint8_t* v = u + w * h / 4;
        for (std::size_t row = 0; row < h; ++row) std::memcpy(planes_.data() + row * w, pixels + row * pitch, w);
        for (std::size_t row = 0; row < h / 2; ++row) {
            const std::uint8_t* uv = pixels + (h + row) * pitch;
            for (std::size_t x = 0; x < w / 2; ++x) {
                u[row * (w / 2) + x] = uv[2 * x];
                v[row * (w / 2) + x] = uv[2 * x + 1];
            }
        }
        x265_picture in;
        x265_picture_init(param_, &in);
        in.planes[0] = planes_.data();
        in.planes[1] = u;
        in.planes[2] = v;
        in.stride[0] = static_cast<int>(w);
        in.stride[1] = in.stride[2] = static_cast<int>(w / 2);
        in.sliceType = force_idr ? X265_TYPE_IDR : X265_TYPE_AUTO;
        in.pts = pts;
        x265_picture pic_out;
        x265_nal* nals = nullptr;
        std::uint32_t count = 0;
        int encoded = 0;
        {
            X265Allocations library_owned;
            encoded = x265_encoder_encode(encoder_, &nals, &count, &in, &pic_out);
        }
        if (encoded <= 0) return out;
        for (std::uint32_t i = 0; i < count; ++i) out.bytes.insert(out.bytes.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
        out.idr = pic_out.sliceType == X265_TYPE_IDR;
        return out;
    }

    void set_bitrate(std::uint32_t bitrate_kbps) override {
        param_->rc.bitrate = static_cast<int>(bitrate_kbps);
        X265Allocations library_owned;
        if (encoder_ != nullptr) x265_encoder_reconfig(encoder_, param_);
    }

private:
    std::uint32_t width_, height_;
    std::vector<std::uint8_t> planes_;
    x265_param* param_ = nullptr;
    x265_encoder* encoder_ = nullptr;
};

}  // namespace

std::unique_ptr<FakeVideoEncoder> make_x264(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                            std::uint32_t bitrate_kbps) {
    return std::make_unique<X264Encoder>(width, height, fps, bitrate_kbps);
}

std::unique_ptr<FakeVideoEncoder> make_x265(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                            std::uint32_t bitrate_kbps) {
    return std::make_unique<X265Encoder>(width, height, fps, bitrate_kbps);
}

}  // namespace quillmarsh::platform::simulated
