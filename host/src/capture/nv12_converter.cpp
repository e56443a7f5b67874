#include "capture/nv12_converter.hpp"

#include "capture/capture_gpu.hpp"

namespace quillmarsh::host::capture {
namespace {

// The picture being encoded, the one waiting for the encoder and the one being made.
constexpr std::size_t kOutputsKept = 3;

}  // namespace

Nv12Converter::Nv12Converter(d3d11::DevicePair gpu, std::unique_ptr<d3d11::VideoProcessor> processor,
                             std::uint32_t input_width, std::uint32_t input_height, d3d11::TextureDesc output_desc)
    : gpu_(std::move(gpu)),
      processor_(std::move(processor)),
      input_width_(input_width),
      input_height_(input_height),
      output_desc_(output_desc),
      outputs_(gpu_.device, output_desc_, kOutputsKept) {}

Result<d3d11::TexturePtr> Nv12Converter::convert_to_nv12(const d3d11::Texture& bgra) {
    auto output = outputs_.next();
    if (!output) return fail(std::move(output.error()));
    if (auto done = processor_->blt(bgra, **output); !done) return fail(std::move(done.error()));
    gpu_.context->flush();
    return output;
}

Result<std::unique_ptr<Nv12Converter>> create_video_processor(const d3d11::DevicePair& gpu, std::uint32_t input_width,
                                                              std::uint32_t input_height, std::uint32_t output_width,
                                                              std::uint32_t output_height, std::uint32_t frame_rate) {
    (void)frame_rate;  // the simulated processor has no rate conversion to describe
    if (!gpu.device->supports_bgra_input()) return fail("GPU cannot process BGRA input");
    if (!gpu.device->supports_nv12_output()) return fail("GPU cannot produce NV12");
    auto processor = d3d11::create_video_processor(gpu.context, input_width, input_height, output_width, output_height);
    if (!processor) return fail(std::move(processor.error()));
    const d3d11::TextureDesc output{.width = output_width,
                                    .height = output_height,
                                    .format = d3d11::Format::NV12,
                                    .bind_flags = d3d11::kBindRenderTarget};
    return std::make_unique<Nv12Converter>(gpu, std::move(*processor), input_width, input_height, output);
}

}  // namespace quillmarsh::host::capture
