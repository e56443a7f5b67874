#pragma once

// Requests with replies, messages without, cancels, the registration of outgoing transfers, the
// progress list and the small helpers around clipboard labels.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exchange/exchange_state.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange {

inline constexpr std::string_view kUpdateHost = "Update the host to 0.1.8 or newer to transfer text and files.";
inline constexpr std::string_view kSessionEnded = "Session ended";
inline constexpr std::string_view kTimedOut = "Transfer timed out. Please reconnect and retry.";
inline constexpr std::string_view kTransferFailed = "Transfer failed";
inline constexpr std::string_view kInvalidTransferReply = "Invalid transfer reply";
inline constexpr std::string_view kCancelled = "Transfer cancelled";
inline constexpr auto kReplyLimit = std::chrono::seconds(60);
inline constexpr double kV1BytesPerSecond = 524'288;

// The user's cancel flag of one operation; only read here.
using CancelFlag = std::atomic<bool>;

// Sends `request` with a new "id" and waits at most 60 s for its reply's result.
runtime::awaitable<Result<json::Value>> exchange_request(std::shared_ptr<ExchangeState> state, json::Value request,
                                                         FollowUp follow_up = follow_up::Plain{});
// A message without reply; nothing once the exchange ended, a failed send ignored.
void send_exchange_message(ExchangeState& state, const json::Value& message);
// {"op":"cancel","transfer":id} or {"event":"ack",...} made here, so their member order is one.
json::Value cancel_message(json::Value transfer);
json::Value ack_message(std::uint32_t transfer, std::uint64_t offset);

// Waits until `bytes` at 524,288 bytes per second have passed since `start`.
runtime::awaitable<void> pace_transfer(runtime::Instant start, std::uint64_t bytes);

// Stops the transfer locally and tells the host.
void cancel_transfer(ExchangeState& state, std::uint32_t transfer, std::string_view reason);
// Ends an incoming transfer with `reason` and marks its progress entry.
void fail_transfer(ExchangeState& state, std::uint32_t transfer, std::string_view reason);
// Files the record under the host's transfer id of a "send-start" reply.
Result<void> check_transfer_reply(ExchangeState& state, const json::Value& result,
                                  const follow_up::OutgoingRegistration& registration);

// The reply's error, else a copy of its "result" (null when absent).
Result<json::Value> reply_result(const std::optional<Error>& error, const json::Value& reply);

void add_transfer_progress(ExchangeState& state, std::uint32_t id, std::string name, std::uint64_t size,
                           std::string_view direction);
void update_transfer_progress(ExchangeState& state, std::uint32_t id, std::optional<std::uint64_t> bytes,
                              std::string_view state_text, std::optional<std::string> error);
// Bytes per second since `started`; 0 below 1 MiB.
double transfer_speed(std::uint64_t bytes, runtime::Instant started, runtime::Instant now);
// The state of an entry a failure leaves: "cancelled" for the cancel text, else "error".
std::string_view failed_state(std::string_view reason);

// The record's stop text, else "Transfer cancelled" when the caller's flag is set.
Result<void> outgoing_transfer_stop(const OutgoingTransfer& record, const CancelFlag& cancel);

std::string sha256_hex(std::span<const std::uint8_t> bytes);
enum class ClipboardKind { Text, Image };
// "text:" or "image:" and the SHA-256 of the item's bytes.
std::string clipboard_kind_label(ClipboardKind kind, std::span<const std::uint8_t> bytes);
// A first-protocol refusal of an item the second protocol could carry.
bool is_size_limit_error(const ExchangeState& state, const Error& error);
bool matches_recent_label(bool enabled, ExchangeState& state, std::string_view label);

// The reply's "result" member as an unsigned integer, when it is one.
std::optional<std::uint64_t> unsigned_member(const json::Value& object, std::string_view name);
std::optional<std::string> string_member(const json::Value& object, std::string_view name);

}  // namespace quillmarsh::viewer::exchange
