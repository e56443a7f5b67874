#include "audio/audio_start.hpp"

#include <system_error>
#include <thread>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::viewer::audio {
namespace {

constexpr log::Target kLog{"quillmarsh_client::audio"};

}  // namespace

Result<std::shared_ptr<AudioPlayer>> start_audio_output_thread(OpenOutputLibrary open_library, AudioStatus status) {
    auto decoder = OpusDecoder::create();
    if (!decoder) return fail(std::move(decoder.error()));
    auto queue = std::make_shared<SharedPlaybackQueue>();
    auto events = std::make_shared<DeviceEvents>();
    auto player = std::make_shared<AudioPlayer>(std::move(*decoder), queue, events);
    try {
        player->attach_supervisor(runtime::spawn_named_thread("audio output", [open_library = std::move(open_library), queue,
                                                                               events, status = std::move(status)] {
            auto library = open_library ? open_library() : platform::audio_output::pulse_audio_output("quillmarsh-client");
            audio_device_supervisor(*library, queue, events, status);
        }));
    } catch (const std::system_error& error) {
        return fail(Error(error.what()).context("audio output thread"));
    }
    return player;
}

void AudioPlayerCell::audio_start_thread(const StartPlayer& start, const AudioStatus& status) {
    std::uint64_t stops = 0;
    {
        std::lock_guard guard(lock_);
        if (player_) return;
        stops = stops_;
    }
    auto player = start();
    std::shared_ptr<AudioPlayer> unused;
    {
        std::lock_guard guard(lock_);
        starting_ = false;
        if (player && !player_ && stops == stops_) {
            player_ = std::move(*player);
        } else if (player) {
            unused = std::move(*player);  // dropped outside the lock: it joins its thread
        }
    }
    if (!player) {
        log::warn(kLog, "audio disabled: {}", player.error().chain_text());
        status(std::string(kSoundFailedText));
    }
}

void AudioPlayerCell::start_in_background(OpenOutputLibrary open_library, AudioStatus status) {
    {
        std::lock_guard guard(lock_);
        if (player_ || starting_) return;
        starting_ = true;
    }
    try {
        runtime::spawn_named_thread("audio start", [this, open_library = std::move(open_library), status = std::move(status)] {
            audio_start_thread([&] { return start_audio_output_thread(open_library, status); }, status);
        }).detach();
    } catch (const std::system_error& error) {
        std::lock_guard guard(lock_);
        starting_ = false;
        log::warn(kLog, "audio disabled: {}", error.what());
    }
}

std::shared_ptr<AudioPlayer> AudioPlayerCell::player() const {
    std::lock_guard guard(lock_);
    return player_;
}

void AudioPlayerCell::stop() {
    std::shared_ptr<AudioPlayer> player;
    {
        std::lock_guard guard(lock_);
        ++stops_;
        player = std::move(player_);
    }
}

void AudioPlayerCell::on_packet(std::span<const std::uint8_t> packet, std::uint16_t lost) {
    if (auto p = player()) p->on_packet(packet, lost);
}

AudioPlayerCell& audio_player_cell() {
    static AudioPlayerCell cell;
    return cell;
}

}  // namespace quillmarsh::viewer::audio
