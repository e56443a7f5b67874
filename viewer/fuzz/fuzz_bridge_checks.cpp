// Page messages through the shell's checks: what passes holds only values the shell may act on.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/page_checks.hpp"

namespace {

using namespace quillmarsh::viewer::bridge;

void require(bool holds) {
    if (!holds) std::abort();
}

struct Holds {
    void operator()(const action::Zoom& a) const { require(a.factor > 0 && std::isfinite(a.factor) && std::isfinite(a.x)); }
    void operator()(const action::Pan& a) const { require(std::fabs(a.dx) <= 10000 && std::fabs(a.dy) <= 10000); }
    void operator()(const action::Keys& a) const { require(!a.codes.empty() && a.codes.size() <= 6); }
    void operator()(const action::Pointer& a) const { require(std::isfinite(a.x) && std::isfinite(a.y)); }
    void operator()(const action::Connect& a) const { require(a.device.size() == 36); }
    void operator()(const action::CopyHere& a) const {
        if (auto decoded = decode_clipboard_payload(a.payload)) {
            if (const auto* png = std::get_if<PngBytes>(&*decoded)) require(png->bytes.size() >= 8 && png->bytes[0] == 0x89);
            else require(std::get<std::string>(*decoded).size() <= kMaxClipboardTextBytes);
        }
    }
    template <class Other>
    void operator()(const Other&) const {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto message = parse_from_ui(text)) {
        if (const auto* act = std::get_if<from_ui::Action>(&*message)) std::visit(Holds{}, act->action);
    }
    return 0;
}
