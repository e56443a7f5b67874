#include "encoder_load/start_limit.hpp"

#include <algorithm>
#include <cmath>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::encoder_load {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

}  // namespace

std::optional<std::uint32_t> remembered_start_height(LimitsStore& store, const PlannedPicture& planned,
                                                     std::uint64_t unix_now) {
    std::uint64_t pixels = 0;
    {
        std::lock_guard lock(store.mutex);
        const auto& limits = store.limits.limits;
        auto entry = std::find_if(limits.begin(), limits.end(),
                                  [&](const Limit& l) { return l.hevc == planned.hevc && l.fps == planned.fps; });
        if (entry == limits.end()) return std::nullopt;
        const std::uint64_t age = unix_now > entry->recorded ? unix_now - entry->recorded : 0;
        if (unix_now != 0 && age >= kLimitTooOldSeconds) return std::nullopt;
        pixels = entry->pixels;
    }
    const double area = static_cast<double>(planned.width) * planned.height;
    if (planned.height < 721 || !(area > 1.1 * static_cast<double>(pixels))) return std::nullopt;
    const double scaled = std::round(std::sqrt(static_cast<double>(pixels) / area) * planned.height);
    const std::uint32_t height = scaled < 721 ? 720u : static_cast<std::uint32_t>(scaled) & ~1u;
    if (height >= planned.height) return std::nullopt;
    return height;
}

void apply_start_limit(session::StreamControls& controls, const PlannedPicture& planned) {
    const auto height = remembered_start_height(*controls.limits_store, planned, unix_time_seconds());
    if (!height) return;
    log::info(kLog, "the encoder fell behind on pictures this large before: starting {}x{} at {} lines", planned.width,
              planned.height, *height);
    controls.encoder_height_cap.store(*height);
    std::lock_guard lock(controls.load_state_mutex);
    controls.load_state.quick_raise = true;
}

}  // namespace quillmarsh::host::encoder_load
