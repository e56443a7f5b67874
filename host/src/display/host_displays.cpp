#include "display/host_displays.hpp"

#include "display/display_list.hpp"

namespace quillmarsh::host::display {

namespace {

class HostDisplays final : public ports::Displays {
public:
    Result<std::vector<ports::MonitorInfo>> list_displays() override {
        auto displays = display::list_displays();
        if (!displays) return fail(std::move(displays.error()));
        std::vector<ports::MonitorInfo> out;
        for (const auto& d : *displays) {
            out.push_back({d.index, d.name, d.width, d.height, d.x, d.y, d.scale, d.primary, d.display_number});
        }
        return out;
    }
    bool has_all_displays_bounds(const std::vector<ports::MonitorInfo>& monitors) override {
        std::vector<DisplayInfo> displays;
        for (const auto& m : monitors) {
            displays.push_back({m.index, m.name, m.width, m.height, m.x, m.y, m.scale, m.primary, m.number});
        }
        return all_displays_bounds(displays);
    }
};

}  // namespace

ports::Displays& host_displays() {
    static HostDisplays instance;
    return instance;
}

}  // namespace quillmarsh::host::display
