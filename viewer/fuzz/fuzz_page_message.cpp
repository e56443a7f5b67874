// Reads arbitrary bytes as a message of the web page and as client.json; what reads must write valid JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/from_ui.hpp"
#include "settings/settings_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto message = viewer::bridge::read_from_ui(text)) {
        if (!json::parse(json::to_json(*message), json::kViewer)) std::abort();
    }
    // What reads writes back to the same file.
    if (auto file = viewer::settings::read_settings_file(text)) {
        auto again = viewer::settings::read_settings_file(viewer::settings::write_settings_file(*file));
        if (!again || !(*again == *file)) std::abort();
    }
    return 0;
}
