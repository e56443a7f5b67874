#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::viewer::signal {

// A browser sign-in under way, as "sign-in.json" keeps it.
struct Pending {
    std::string state;
    std::string verifier;
    std::uint64_t at = 0;  // Unix seconds when it began
    friend bool operator==(const Pending&, const Pending&) = default;
};

// {"state":…,"verifier":…,"at":…}, compact, without a line end.
std::string write_pending(const Pending& pending);
// The members in any order, or the array of the three; nothing for a text it refuses.
std::optional<Pending> read_pending(std::string_view text);

}  // namespace quillmarsh::viewer::signal
