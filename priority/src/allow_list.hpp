#pragma once

// The allow-list hosts.txt beside the installed executable: the full paths of the host
// executables the service serves. Read from disk for every check.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::priority {

inline constexpr const char* kHostsFileName = "hosts.txt";

// The entries of a hosts.txt's bytes: lines at LF, a line-ending CR dropped, trimmed, blanks
// skipped; text that is not UTF-8 gives no entries.
std::vector<std::string> parse_allowed_hosts(std::string_view bytes);

// The installed list; empty when the install folder is unknown, the file is missing or unreadable,
// or it (or a folder above it) is not protected from other users.
std::vector<std::string> read_allowed_hosts();

// Equal texts after folding ASCII letters; nothing else is normalised.
bool paths_equal(std::string_view a, std::string_view b);

// `image` is a line of the list and its file is protected from other users.
bool host_admitted(const std::filesystem::path& image);

// hosts.txt's content for `entries`: each followed by CR LF.
std::string format_allowed_hosts(const std::vector<std::string>& entries);

}  // namespace quillmarsh::priority
