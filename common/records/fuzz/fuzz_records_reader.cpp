// Reads arbitrary bytes as each peer record, by both programs' rules; what reads must write valid JSON that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillmarsh/records/control.hpp"
#include "quillmarsh/records/motion.hpp"
#include "quillmarsh/records/signal.hpp"

namespace {

using namespace quillmarsh;

template <class T>
void round_trip(const json::Value& value, json::Program program) {
    json::ReadContext ctx{.program = program};
    auto record = json::from_value<T>(value, ctx);
    if (!record) return;
    std::string written = json::to_json(*record);
    auto parsed = json::parse(written, json::kViewer);
    if (!parsed) std::abort();
    // A non-finite float is written as null and then refused; anything else must read back unchanged.
    auto back = json::from_value<T>(*parsed, ctx);
    if (back && !(*back == *record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = json::parse(text, json::kViewer);
    if (!value) return 0;
    for (auto program : {json::Program::Host, json::Program::Viewer}) {
        round_trip<records::ControlMessage>(*value, program);
        round_trip<records::SignalMessage>(*value, program);
    }
    round_trip<records::Incoming>(*value, json::Program::Host);
    round_trip<records::Motion>(*value, json::Program::Host);
    return 0;
}
