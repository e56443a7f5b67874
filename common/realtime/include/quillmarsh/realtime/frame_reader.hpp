#pragma once

#include <memory>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/realtime/websocket.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::realtime {

using Frame = Result<WebsocketMessage>;

// Reads a websocket one message ahead of a channel loop, so the loop can wait on the socket among its
// other sources. Its reading ends after an error, a close or the end of the stream; and when the reader
// goes, however the loop ended, its task ends and the socket is closed.
class FrameReader {
public:
    // Call it on the runtime.
    explicit FrameReader(std::shared_ptr<WebsocketConnection> connection);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    runtime::Receiver<Frame>& frames() { return frames_; }

private:
    std::shared_ptr<WebsocketConnection> connection_;
    runtime::Receiver<Frame> frames_;
    runtime::JoinHandle<void> task_;
};

}  // namespace quillmarsh::realtime
