#include "signaling/used_ticket_file.hpp"

#include <system_error>
#include <vector>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/json/json.hpp"

namespace quillmarsh::host::signaling {
namespace stored {

struct Ticket {
    std::string sha256;  // base64 of the digest
    std::uint64_t expires_at = 0;
};

struct File {
    std::vector<Ticket> tickets;
};

}  // namespace stored
}  // namespace quillmarsh::host::signaling

template <>
struct quillmarsh::json::Record<quillmarsh::host::signaling::stored::Ticket> {
    using R = host::signaling::stored::Ticket;
    static constexpr std::string_view name = "UsedTicket";
    static constexpr auto members = std::tuple{
        member("sha256", &R::sha256),
        member("expiresAt", &R::expires_at),
    };
};

template <>
struct quillmarsh::json::Record<quillmarsh::host::signaling::stored::File> {
    using R = host::signaling::stored::File;
    static constexpr std::string_view name = "UsedTickets";
    static constexpr auto members = std::tuple{
        member("tickets", &R::tickets),
    };
};

namespace quillmarsh::host::signaling {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::signaling"};

}  // namespace

Result<UsedTickets> read_used_tickets(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return UsedTickets{};
    auto text = read_file(path);
    if (!text) return fail(std::move(text.error()));
    auto file = json::read<stored::File>(*text, json::kHost);
    if (!file) return fail(std::move(file.error()).context(fmt::format("could not read {}", path.string())));
    UsedTickets tickets;
    for (const auto& ticket : file->tickets) {
        auto digest = base64::decode(ticket.sha256);
        if (!digest || digest->size() != TicketDigest{}.size()) {
            return fail(fmt::format("could not read {}: a ticket digest is not 32 bytes of base64", path.string()));
        }
        TicketDigest key;
        std::copy(digest->begin(), digest->end(), key.begin());
        tickets[key] = ticket.expires_at;
    }
    return tickets;
}

Result<void> write_used_tickets(const std::filesystem::path& path, const UsedTickets& tickets) {
    stored::File file;
    for (const auto& [digest, expires_at] : tickets) file.tickets.push_back({base64::encode(digest), expires_at});
    return write_private_file(path, json::to_json(file));
}

void keep_used_tickets_in(const std::filesystem::path& path, GateSettings& settings, std::uint64_t now) {
    if (auto kept = read_used_tickets(path)) {
        settings.used_tickets = std::move(*kept);
    } else {
        log::warn(kLog, "used tickets are unknown; refusing tickets that may have been used: {}", kept.error());
        // A ticket of the last run expires at most the longest lead after the last second it ran.
        settings.refuse_expiring_before = now + kLongestTicketLead + 1;
    }
    settings.keep_used_tickets = [path](const UsedTickets& tickets) -> Result<void> {
        auto written = write_used_tickets(path, tickets);
        if (!written) log::warn(kLog, "could not keep the used tickets: {}", written.error());
        return written;
    };
}

}  // namespace quillmarsh::host::signaling
