#include "display/host_displays.hpp"

#include "display/display_list.hpp"

namespace quillmarsh::host::display {

namespace {

class HostDisplays final : public ports::Displays {
public:
    Result<std::vector<ports::MonitorInfo>> list_displays() override { return display::list_displays(); }
    bool has_all_displays_bounds(const std::vector<ports::MonitorInfo>& monitors) override {
        return all_displays_bounds(monitors);
    }
};

}  // namespace

ports::Displays& host_displays() {
    static HostDisplays instance;
    return instance;
}

}  // namespace quillmarsh::host::display
