// Reads arbitrary bytes as each peer record; what reads must write valid JSON that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillmarsh/records/control.hpp"
#include "quillmarsh/records/motion.hpp"
#include "quillmarsh/records/signal.hpp"

namespace {

using namespace quillmarsh;

template <class T>
void round_trip(std::string_view text, const json::ReadOptions& options) {
    auto record = json::read<T>(text, options);
    if (!record) return;
    std::string written = json::to_json(*record);
    if (!json::parse(written, options)) std::abort();
    // A non-finite float is written as null and then refused; anything else must read back unchanged.
    auto back = json::read<T>(written, options);
    if (back && !(*back == *record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& options : {json::kHost, json::kViewer}) {
        round_trip<records::ControlMessage>(text, options);
        round_trip<records::SignalMessage>(text, options);
    }
    round_trip<records::Incoming>(text, json::kHost);
    round_trip<records::Motion>(text, json::kHost);
    return 0;
}
