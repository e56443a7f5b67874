#pragma once

// The used tickets kept in a private file, so that a hello or offer captured on the channel does not
// admit its session again once the host has restarted within the ticket's life.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "signaling/signal_gate.hpp"
#include "signaling/used_tickets.hpp"

namespace quillmarsh::host::signaling {

// Its name in the host's configuration folder.
inline constexpr std::string_view kUsedTicketsFileName = "used-tickets.json";

// The tickets the file records; none when there is no file. A file that does not read whole fails.
Result<UsedTickets> read_used_tickets(const std::filesystem::path& path);
// Replaces the file, readable by its owner alone.
Result<void> write_used_tickets(const std::filesystem::path& path, const UsedTickets& tickets);

// Has the gate start from the tickets the file records and keep each new one there before it admits.
// When the file does not read, every ticket that could have been used before `now` is refused until
// it expires: the record of those is lost.
void keep_used_tickets_in(const std::filesystem::path& path, GateSettings& settings, std::uint64_t now);

}  // namespace quillmarsh::host::signaling
