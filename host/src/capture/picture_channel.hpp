#pragma once

// The latest-picture channel: one slot with the newest picture, a version, a closed mark and a
// count of receivers, so that a back-end stops when nobody takes its pictures. Used from plain
// threads; the lock is held only to swap or take a reference.

#include <cstdint>
#include <optional>
#include <utility>

#include "capture/captured_picture.hpp"
#include "quillmarsh/runtime/watch.hpp"

namespace quillmarsh::host::capture {

using PictureSlot = std::optional<CapturedPicture>;

class PictureReceiver {
public:
    explicit PictureReceiver(runtime::WatchReceiver<PictureSlot> inner) : inner_(std::move(inner)) {}

    std::uint64_t version() const { return inner_.version(); }
    bool closed() const { return inner_.sender_gone(); }
    // A picture newer than the last one taken is there (a closed channel offers none).
    bool has_newer() const { return !closed() && inner_.version() != inner_.seen(); }
    // The newest picture, if any has been published; remembers its version.
    PictureSlot take() { return inner_.borrow(); }

private:
    runtime::WatchReceiver<PictureSlot> inner_;
};

class PictureSender {
public:
    explicit PictureSender(runtime::WatchSender<PictureSlot> inner) : inner_(std::move(inner)) {}

    // Stores the picture and wakes the receivers; with no receiver left the picture comes back,
    // which tells the back-end to stop.
    std::optional<CapturedPicture> publish(CapturedPicture picture) const {
        auto back = inner_.send_if_received(PictureSlot(std::move(picture)));
        if (back) return std::move(**back);
        return std::nullopt;
    }
    std::size_t receiver_count() const { return inner_.receiver_count(); }
    PictureReceiver subscribe() const { return PictureReceiver(inner_.subscribe()); }

private:
    runtime::WatchSender<PictureSlot> inner_;
};

inline std::pair<PictureSender, PictureReceiver> picture_channel() {
    auto [sender, receiver] = runtime::watch<PictureSlot>(std::nullopt);
    return {PictureSender(std::move(sender)), PictureReceiver(std::move(receiver))};
}

}  // namespace quillmarsh::host::capture
