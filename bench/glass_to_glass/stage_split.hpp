#pragma once

// The programs' stage log (QUILLMARSH_STAGE_LOG: "<stage> <rtp timestamp> <wall µs>" lines from the
// host and the viewer) joined with what the screen showed: per picture seen, the time each stage took.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// One picture's first showing: the bar code's milliseconds and the wall clock (µs) it was seen at.
struct GlassSample {
    std::uint32_t bar_ms = 0;
    std::int64_t seen_us = 0;
};

// The stages in order, each from the instant before it; the first starts at the bar code's clock.
inline const std::vector<std::string> kStages = {"captured", "encoding",  "encoded", "sent",  "received",
                                                 "dequeued", "decoded",   "presented", "painted", "glass"};

struct StageSplit {
    // Per stage, the milliseconds it took for every picture whose instants all joined, in sample order.
    std::map<std::string, std::vector<double>> durations_ms;
    std::size_t joined = 0;
    std::size_t unjoined = 0;
};

// How many pictures reached each stage of the log.
std::map<std::string, std::size_t> stage_counts(const std::filesystem::path& stage_log);

StageSplit split_stages(const std::filesystem::path& stage_log, const std::vector<GlassSample>& samples);
