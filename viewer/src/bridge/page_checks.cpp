#include "bridge/page_checks.hpp"

#include <cmath>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::viewer::bridge {
namespace {

bool finite(double value) { return std::isfinite(value); }
bool within_pan(double value) { return finite(value) && std::fabs(value) <= 10000; }

bool key_code_ok(std::string_view code) {
    if (code.empty() || code.size() > 24) return false;
    for (char c : code) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum) return false;
    }
    return true;
}

// Printing a parsed UUID back in canonical form gives the same text only for that form itself.
bool canonical_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The raw "action" member holds only its name.
bool update_has_only_a_name(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return false;
    const json::Value* action = value->find("action");
    const json::Object* members = action ? action->as_object() : nullptr;
    return members && members->size() == 1;
}

struct Check {
    std::string_view text;

    bool operator()(const action::Zoom& a) const { return finite(a.factor) && a.factor > 0 && finite(a.x) && finite(a.y); }
    bool operator()(const action::SetZoom& a) const { return finite(a.zoom); }
    bool operator()(const action::Pan& a) const { return within_pan(a.dx) && within_pan(a.dy); }
    bool operator()(const action::Keys& a) const {
        if (a.codes.empty() || a.codes.size() > 6) return false;
        for (const std::string& code : a.codes)
            if (!key_code_ok(code)) return false;
        return true;
    }
    bool operator()(const action::Update&) const { return update_has_only_a_name(text); }
    bool operator()(const action::Pointer& a) const {
        if (!finite(a.x) || !finite(a.y)) return false;
        return a.kind == PointerKind::Move || a.button <= 4;
    }
    bool operator()(const action::Wheel& a) const { return finite(a.x) && finite(a.y) && within_pan(a.dx) && within_pan(a.dy); }
    bool operator()(const action::Connect& a) const { return canonical_uuid(a.device); }
    template <class Other>
    bool operator()(const Other&) const {
        return true;
    }
};

constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

std::optional<FromUi> parse_from_ui(std::string_view text) {
    if (text.size() >= kMaxPageMessageBytes) return std::nullopt;
    auto message = read_from_ui(text);
    if (!message) return std::nullopt;
    if (const auto* act = std::get_if<from_ui::Action>(&*message)) {
        if (!std::visit(Check{text}, act->action)) return std::nullopt;
    }
    return std::move(*message);
}

std::optional<DecodedClipboard> decode_clipboard_payload(const ClipboardPayload& payload) {
    if (const auto* text = std::get_if<clipboard::Text>(&payload)) {
        if (text->text.size() > kMaxClipboardTextBytes) return std::nullopt;
        return DecodedClipboard{text->text};
    }
    auto bytes = base64::decode(std::get<clipboard::Png>(payload).base64);
    if (!bytes || bytes->size() < 8 || bytes->size() > kMaxClipboardPngBytes) return std::nullopt;
    if (!std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes->begin())) return std::nullopt;
    return DecodedClipboard{PngBytes{std::move(*bytes)}};
}

}  // namespace quillmarsh::viewer::bridge
