#include "ports/stand_ins.hpp"

namespace quillmarsh::host::ports::stand_ins {
namespace {

class NoSelfUpdate final : public SelfUpdate {
public:
    Result<std::string> autostart_enable() override { return std::string("Autostart is managed by the installer"); }
    bool autostart_status() override { return false; }
    json::Value update_status_summary(const std::filesystem::path&, bool, std::uint64_t) override { return {}; }
};

class NoOutputMute final : public OutputMute {
public:
    void start_watcher() override {}
    void restore_muted_outputs(std::uint64_t) override {}
};

class NoPortMapping final : public PortMapping {
public:
    void start(std::string_view) override {}
    ReachabilityStatus reachability() const override { return {}; }
    runtime::awaitable<void> release() override { co_return; }
};

}  // namespace

SelfUpdate& self_update() {
    static NoSelfUpdate instance;
    return instance;
}

std::shared_ptr<OutputMute> output_mute() { return std::make_shared<NoOutputMute>(); }
std::shared_ptr<PortMapping> port_mapping() { return std::make_shared<NoPortMapping>(); }

}  // namespace quillmarsh::host::ports::stand_ins
