#include "quillmarsh/realtime/frame_reader.hpp"

namespace quillmarsh::realtime {
namespace {

runtime::awaitable<void> read_frames(std::shared_ptr<WebsocketConnection> connection, runtime::Sender<Frame> frames) {
    for (;;) {
        Frame frame = co_await connection->read();
        const bool last = !frame || frame->kind == WebsocketMessage::Kind::End ||
                          frame->kind == WebsocketMessage::Kind::Close;
        if (!co_await frames.send(std::move(frame)) || last) co_return;
    }
}

}  // namespace

FrameReader::FrameReader(std::shared_ptr<WebsocketConnection> connection) : connection_(std::move(connection)) {
    auto [frames_tx, frames_rx] = runtime::bounded<Frame>(1);
    frames_ = std::move(frames_rx);
    task_ = runtime::spawn(read_frames(connection_, std::move(frames_tx)));
}

FrameReader::~FrameReader() {
    task_.abort();
    connection_->close();
}

}  // namespace quillmarsh::realtime
