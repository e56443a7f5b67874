#include "path_feedback/path_state.hpp"

#include <algorithm>

namespace quillmarsh::host::path_feedback {
namespace {

constexpr auto kSendHistory = std::chrono::seconds(3);

}  // namespace

void PathState::start(Instant now, std::uint32_t maximum_kbps) {
    *this = PathState{};
    started = true;
    origin = now;
    target = ceiling = maximum_kbps;
}

void PathState::record_send(Instant time, std::uint32_t size) {
    send_window.emplace_back(time, size);
    // Entries from the future (a clock that went back) stay.
    auto expired = [&](Instant t) { return t < time && time - t > kSendHistory; };
    while (!send_window.empty() && expired(send_window.front().first)) send_window.pop_front();
    while (!records.empty() && expired(records.front().time)) records.pop_front();
}

SentRate PathState::sent_rate(Instant now) const {
    SentRate rate;
    for (auto it = send_window.rbegin(); it != send_window.rend(); ++it) {
        if (it->first < now && now - it->first > std::chrono::seconds(1)) break;
        rate.bytes += it->second;
    }
    rate.kbps = static_cast<double>(rate.bytes) * 8 / 1000;
    return rate;
}

SendRecord* PathState::find_record(std::int64_t number) {
    auto it = std::ranges::lower_bound(records, number, {}, &SendRecord::number);
    return it != records.end() && it->number == number ? &*it : nullptr;
}

void PathState::insert_record(SendRecord record) {
    auto it = records.end();
    while (it != records.begin() && std::prev(it)->number > record.number) --it;
    records.insert(it, record);
}

std::int64_t extend_sequence(std::optional<std::int64_t>& highest, std::uint16_t n) {
    std::int64_t x = n + 65536;
    if (highest) x = *highest + static_cast<std::int16_t>(static_cast<std::uint16_t>(n - static_cast<std::uint16_t>(*highest)));
    x = std::max<std::int64_t>(x, 0);
    if (!highest || x > *highest) highest = x;
    return x;
}

}  // namespace quillmarsh::host::path_feedback
