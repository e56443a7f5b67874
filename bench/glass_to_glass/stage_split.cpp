#include "stage_split.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>

namespace {

constexpr std::int64_t kBarPeriodMs = 1 << 24;
// A capture instant belongs to the bar code drawn less than a picture before it.
constexpr std::int64_t kLongestDrawUs = 16'000;

using Instants = std::unordered_map<std::uint32_t, std::int64_t>;  // rtp timestamp -> wall µs

std::map<std::string, Instants> read_log(const std::filesystem::path& path) {
    std::map<std::string, Instants> stages;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string stage;
        std::uint32_t rtp = 0;
        std::int64_t us = 0;
        if (fields >> stage >> rtp >> us) stages[stage].try_emplace(rtp, us);  // the first showing counts
    }
    return stages;
}

// The bar code's milliseconds as a full wall clock instant: the latest one at or before it was seen.
std::int64_t bar_instant_us(const GlassSample& sample) {
    const std::int64_t seen_ms = sample.seen_us / 1000;
    const std::int64_t age = ((seen_ms - sample.bar_ms) % kBarPeriodMs + kBarPeriodMs) % kBarPeriodMs;
    return (seen_ms - age) * 1000;
}

}  // namespace

std::map<std::string, std::size_t> stage_counts(const std::filesystem::path& stage_log) {
    std::map<std::string, std::size_t> counts;
    for (const auto& [stage, instants] : read_log(stage_log)) counts[stage] = instants.size();
    return counts;
}

StageSplit split_stages(const std::filesystem::path& stage_log, const std::vector<GlassSample>& samples) {
    const auto stages = read_log(stage_log);
    std::vector<std::pair<std::int64_t, std::uint32_t>> captures;  // wall µs, rtp timestamp
    if (auto found = stages.find("captured"); found != stages.end()) {
        for (const auto& [rtp, us] : found->second) captures.emplace_back(us, rtp);
    }
    std::sort(captures.begin(), captures.end());

    StageSplit split;
    for (const GlassSample& sample : samples) {
        const std::int64_t drawn = bar_instant_us(sample);
        const auto capture = std::lower_bound(captures.begin(), captures.end(), std::pair{drawn, std::uint32_t{0}});
        if (capture == captures.end() || capture->first - drawn >= kLongestDrawUs) {
            ++split.unjoined;
            continue;
        }
        const std::uint32_t rtp = capture->second;
        std::vector<std::int64_t> instants{drawn};
        for (const std::string& stage : kStages) {
            if (stage == "glass") {
                instants.push_back(sample.seen_us);
                continue;
            }
            const auto in_stage = stages.find(stage);
            if (in_stage == stages.end()) break;
            const auto at = in_stage->second.find(rtp);
            if (at == in_stage->second.end()) break;
            instants.push_back(at->second);
        }
        if (instants.size() != kStages.size() + 1) {
            ++split.unjoined;
            continue;
        }
        ++split.joined;
        for (std::size_t i = 0; i < kStages.size(); ++i) {
            split.durations_ms[kStages[i]].push_back(static_cast<double>(instants[i + 1] - instants[i]) / 1000.0);
        }
    }
    return split;
}
