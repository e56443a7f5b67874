#include "quillmarsh/rtc/peer_connection/stats.hpp"

namespace quillmarsh::rtc::peer_connection {

const std::string& stats_id(const StatsEntry& entry) {
    return std::visit([](const auto& e) -> const std::string& { return e.id; }, entry);
}

const StatsEntry* StatsReport::find(std::string_view id) const {
    for (const auto& e : entries) {
        if (stats_id(e) == id) return &e;
    }
    return nullptr;
}

}  // namespace quillmarsh::rtc::peer_connection
