// Feeds arbitrary bytes to the STUN parser and every reader of what it accepts.
#include <cstdint>

#include "quillmarsh/rtc/stun/message.hpp"

using namespace quillmarsh::rtc::stun;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = Message::parse(ByteView(data, size));
    if (!message) return 0;
    for (const auto& a : message->attributes()) {
        (void)message->text(a.type);
        (void)message->u32(a.type);
        (void)message->u64(a.type);
        (void)message->xor_address(a.type);
    }
    (void)message->mapped_address();
    (void)message->error();
    (void)message->channel_number();
    const std::uint8_t key[] = {'k', 'e', 'y'};
    (void)message->verify_integrity(key);
    if (size + 32 > 0xFFFF) return 0;  // re-encoding adds MESSAGE-INTEGRITY and FINGERPRINT
    auto again = Message::parse(message->encode(ByteView(key), true));
    if (!again || !again->verify_integrity(key)) __builtin_trap();
    return 0;
}
