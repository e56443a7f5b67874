#include "quillmarsh/platform/machine_store.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/machine_settings.hpp"

namespace quillmarsh::platform::store {

std::filesystem::path store_folder() { return machine_folder() / "machine"; }

std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

bool write_text(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return write_private_file(path, text).has_value();
}

std::optional<unsigned long long> process_start_time(pid_t pid) {
    auto stat = read_text(fmt::format("/proc/{}/stat", pid));
    if (!stat) return std::nullopt;
    // The command name may hold spaces and parentheses; the fields after it follow the last ')'.
    auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest(*stat);
    rest.remove_prefix(close + 1);
    // Fields after the name, numbered from 3: the state is field 3, the start time field 22.
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (fields.size() < 20 && at < rest.size()) {
        while (at < rest.size() && rest[at] == ' ') ++at;
        auto end = std::min(rest.find(' ', at), rest.size());
        fields.push_back(rest.substr(at, end - at));
        at = end;
    }
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
    const std::string_view field = fields[19];
    unsigned long long start = 0;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), start);
    if (ec != std::errc()) return std::nullopt;
    return start;
}

}  // namespace quillmarsh::platform::store
