#include "update/self_update_port.hpp"

#include "update/autostart.hpp"
#include "update/update_summary.hpp"

namespace quillmarsh::host::update {
namespace {

class SelfUpdatePort final : public ports::SelfUpdate {
public:
    Result<std::string> autostart_enable() override { return update::autostart_enable(); }
    bool autostart_status() override { return update::autostart_status(); }
    json::Value update_status_summary(const std::filesystem::path& config_folder, bool packaged,
                                      std::uint64_t now_ms) override {
        return update::update_status_summary(config_folder, packaged, now_ms, trusted_update_keys());
    }
};

}  // namespace

ports::SelfUpdate& self_update_port() {
    static SelfUpdatePort port;
    return port;
}

}  // namespace quillmarsh::host::update
