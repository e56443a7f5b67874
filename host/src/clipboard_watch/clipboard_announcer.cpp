#include "clipboard_watch/clipboard_announcer.hpp"

#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::clipboard_watch {

runtime::awaitable<void> clipboard_announcer_task(AnnouncerInputs inputs) {
    runtime::Interval ticks(kAnnouncerInterval);
    std::uint32_t announced = inputs.sequence;
    bool force = true;
    while (true) {
        co_await ticks.tick();
        const std::uint32_t seen = inputs.clipboard->sequence_number();
        if (seen == announced && !force) continue;
        auto job = [clipboard = inputs.clipboard, last_write = inputs.last_write, seen] {
            return clipboard_snapshot(*clipboard, *last_write, seen);
        };
        ClipboardSnapshot snapshot = co_await runtime::blocking(std::move(job));
        if (inputs.clipboard->sequence_number() != seen) continue;  // changed meanwhile: the next tick takes it
        announced = seen;
        force = false;
        {
            std::lock_guard lock(inputs.announced->mutex);
            inputs.announced->files = std::move(snapshot.files);
        }
        if (!inputs.channel->send_text(snapshot.event)) co_return;
    }
}

}  // namespace quillmarsh::host::clipboard_watch
