#include "runtime_loading.hpp"

#include <mutex>

#include "quillmarsh/platform/system_library.hpp"
#include "shim_support.hpp"

namespace quillmarsh::gpu_encoder {

namespace {

struct Runtime {
    const char* file;
    const char* missing_text;
    std::once_flag once;
    void* module = nullptr;
};

void* load(Runtime& runtime) {
    std::call_once(runtime.once, [&] {
        auto module = platform::load_system_library(runtime.file);
        runtime.module = module ? *module : nullptr;
    });
    if (runtime.module == nullptr) raise(runtime.missing_text);
    return runtime.module;
}

Runtime nvenc{"nvEncodeAPI64.dll", "NVIDIA encoding runtime is not installed in Windows System32", {}, nullptr};
Runtime amf{"amfrt64.dll", "AMD runtime is not installed in Windows System32", {}, nullptr};

}  // namespace

void* load_nvenc_runtime() { return load(nvenc); }
void* load_amf_runtime() { return load(amf); }

}  // namespace quillmarsh::gpu_encoder
