#include "ports/stand_ins.hpp"

#include "update/self_update_port.hpp"

namespace quillmarsh::host::ports::stand_ins {
namespace {

class NoOutputMute final : public OutputMute {
public:
    void start_watcher() override {}
    void restore_muted_outputs(std::uint64_t) override {}
};

}  // namespace

SelfUpdate& self_update() { return update::self_update_port(); }

std::shared_ptr<OutputMute> output_mute() { return std::make_shared<NoOutputMute>(); }

}  // namespace quillmarsh::host::ports::stand_ins
