#include "quillmarsh/platform/simulated_audio.hpp"

#include <algorithm>

namespace quillmarsh::platform::audio_endpoints {

struct SimulatedAudio::Stream {
    std::string id;
    SampleFormat format;
    DataCallback data;
    ErrorCallback error;
};

class SimulatedAudio::Handle final : public LoopbackStream {
public:
    Handle(SimulatedAudio& audio, std::shared_ptr<Stream> stream) : audio_(audio), stream_(std::move(stream)) {}
    ~Handle() override {
        std::lock_guard lock(audio_.mutex_);
        std::erase(audio_.streams_, stream_);
    }

private:
    SimulatedAudio& audio_;
    std::shared_ptr<Stream> stream_;
};

SimulatedAudio::SimulatedAudio(std::vector<SimulatedOutput> outputs, std::optional<std::string> default_id)
    : outputs_(std::move(outputs)), default_id_(std::move(default_id)) {
    if (!default_id_ && !outputs_.empty()) default_id_ = outputs_.front().id;
}

SimulatedOutput* SimulatedAudio::find_locked(const std::string& id) {
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const SimulatedOutput& o) { return o.id == id && o.present; });
    return it == outputs_.end() ? nullptr : &*it;
}

std::vector<Endpoint> SimulatedAudio::endpoints() {
    std::lock_guard lock(mutex_);
    std::vector<Endpoint> out;
    for (const auto& o : outputs_) {
        if (o.present) out.push_back({o.id, o.label});
    }
    return out;
}

std::optional<std::string> SimulatedAudio::default_endpoint() {
    std::lock_guard lock(mutex_);
    if (!default_id_ || find_locked(*default_id_) == nullptr) return std::nullopt;
    return default_id_;
}

Result<MixFormat> SimulatedAudio::mix_format(const std::string& id) {
    std::lock_guard lock(mutex_);
    const SimulatedOutput* o = find_locked(id);
    if (o == nullptr) return fail("the output is not present");
    return o->format;
}

Result<std::unique_ptr<LoopbackStream>> SimulatedAudio::open_loopback(const std::string& id, const MixFormat& format,
                                                                      DataCallback data, ErrorCallback error) {
    std::lock_guard lock(mutex_);
    if (find_locked(id) == nullptr || !format.format) return fail("the output is not present");
    auto stream = std::make_shared<Stream>(Stream{id, *format.format, std::move(data), std::move(error)});
    streams_.push_back(stream);
    return std::unique_ptr<LoopbackStream>(std::make_unique<Handle>(*this, std::move(stream)));
}

std::vector<std::pair<std::string, float>> SimulatedAudio::peaks() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, float>> out;
    for (const auto& o : outputs_) {
        if (o.present) out.emplace_back(o.id, o.peak);
    }
    return out;
}

MuteResult SimulatedAudio::set_mute(const std::string& id, MuteAction action) {
    std::lock_guard lock(mutex_);
    SimulatedOutput* o = find_locked(id);
    if (o == nullptr) return MuteResult::Unavailable;
    const bool previous = o->muted;
    if (action != MuteAction::Read) o->muted = action == MuteAction::Mute;
    return previous ? MuteResult::WasMuted : MuteResult::WasOn;
}

void SimulatedAudio::set_present(const std::string& id, bool present) {
    std::lock_guard lock(mutex_);
    for (auto& o : outputs_) {
        if (o.id == id) o.present = present;
    }
}

void SimulatedAudio::set_muted(const std::string& id, bool muted) {
    std::lock_guard lock(mutex_);
    for (auto& o : outputs_) {
        if (o.id == id) o.muted = muted;
    }
}

void SimulatedAudio::set_default(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    default_id_ = std::move(id);
}

std::optional<bool> SimulatedAudio::muted(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& o : outputs_) {
        if (o.id == id) return o.muted;
    }
    return std::nullopt;
}

bool SimulatedAudio::feed(const std::string& id, std::span<const std::uint8_t> bytes) {
    std::vector<std::shared_ptr<Stream>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : streams_) {
            if (s->id == id) targets.push_back(s);
        }
    }
    for (const auto& s : targets) s->data(bytes, s->format);
    return !targets.empty();
}

bool SimulatedAudio::raise(const std::string& id, const StreamError& error) {
    std::vector<std::shared_ptr<Stream>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : streams_) {
            if (s->id == id) targets.push_back(s);
        }
    }
    for (const auto& s : targets) s->error(error);
    return !targets.empty();
}

std::size_t SimulatedAudio::open_streams(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s->id == id; }));
}

}  // namespace quillmarsh::platform::audio_endpoints
