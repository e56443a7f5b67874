#pragma once

// The sink of one connection attempt: forwards to the window's sink only while the attempt is the
// window's current one, so that an older attempt's late results never show, and a session that ends
// before it ever connected reports the host unreachable (the retry box) instead of its end.

#include <cstdint>
#include <memory>

#include "ports/session.hpp"
#include "ports/session_handle.hpp"

namespace quillmarsh::viewer::connection {

class AttemptSink final : public ports::SessionSink {
public:
    AttemptSink(ports::SessionHandle& handle, std::shared_ptr<ports::SessionSink> window_sink, std::uint64_t attempt)
        : handle_(handle), window_sink_(std::move(window_sink)), attempt_(attempt) {}

    void deliver_access_unit(ports::AccessUnit unit) override;
    void deliver_audio_packet(std::vector<std::uint8_t> payload, std::uint16_t lost) override;
    void deliver_session_event(ports::SessionEvent event) override;
    void deliver_control_message(records::ControlMessage message) override;
    // An attempt reports the host unreachable only through its connection task and its early end.
    void report_unreachable(std::string) override {}

    bool current() const;

private:
    ports::SessionHandle& handle_;
    std::shared_ptr<ports::SessionSink> window_sink_;
    std::uint64_t attempt_;
};

}  // namespace quillmarsh::viewer::connection
