#include "input/secure_input_sender.hpp"

#include "input/secure_desktop.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/package_identity.hpp"

namespace quillmarsh::host::input {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::input"};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> secure_input_frame(std::span<const platform::Input> records) {
    const std::size_t count = std::min(records.size(), kMaxSecureFrameRecords);
    std::vector<std::uint8_t> frame;
    frame.reserve(1 + count * 17);
    frame.push_back(static_cast<std::uint8_t>(count));
    for (const auto& record : records.first(count)) {
        if (record.type == platform::kInputKeyboard) {
            frame.push_back(0);
            put_u32(frame, record.keyboard.virtual_key);
            put_u32(frame, record.keyboard.scan);
            put_u32(frame, record.keyboard.flags);
            put_u32(frame, 0);
        } else {
            frame.push_back(1);
            put_u32(frame, static_cast<std::uint32_t>(record.mouse.dx));
            put_u32(frame, static_cast<std::uint32_t>(record.mouse.dy));
            put_u32(frame, record.mouse.mouse_data);
            put_u32(frame, record.mouse.flags);
        }
    }
    return frame;
}

Result<void> SecureInputSender::send(std::span<const platform::Input> records) {
    if (!is_secure_desktop()) {
        if (in_episode_) {  // the secure desktop has gone: a new episode starts afresh
            pipe_.reset();
            in_episode_ = notice_given_ = owner_warned_ = false;
        }
        if (send_input_(records) != records.size()) return fail("simulating input failed: (Windows rejected input events)");
        return {};
    }
    in_episode_ = true;
    return send_secure(records);
}

bool SecureInputSender::open_pipe() {
    auto connected = platform::connect_pipe(platform::kSecureInputPipe);
    if (connected) {
        pipe_ = std::move(*connected);
        return true;
    }
    if (connected.error().has_kind(ErrorKind::PermissionDenied) && !owner_warned_) {
        owner_warned_ = true;
        log::warn(kLog, "a pipe named like the Quillmarsh priority service's is not SYSTEM's: not typing into it");
    }
    return false;
}

Result<void> SecureInputSender::send_secure(std::span<const platform::Input> records) {
    const auto frame = secure_input_frame(records);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!pipe_ && !open_pipe()) break;
        if (pipe_->write_all(frame)) return {};
        pipe_.reset();  // the service may have restarted: one fresh connection
    }
    const bool store = platform::has_package_identity();
    if (!notice_given_) {
        notice_given_ = true;
        if (store) {
            log::info(kLog, "the computer is locked: Quillmarsh from the Microsoft Store cannot type on the sign-in screen");
        } else {
            log::warn(kLog,
                      "the computer is locked and the Quillmarsh priority service does not take input: install it "
                      "(Windows asks for administrator approval) to type on the sign-in screen");
        }
    }
    return fail(store ? "simulating input failed: (the Microsoft Store edition cannot type on the sign-in screen)"
                      : "simulating input failed: (the locked sign-in screen needs the priority service)");
}

}  // namespace quillmarsh::host::input
