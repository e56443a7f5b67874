#include "startup/entry_logging.hpp"

#include <system_error>

#include "config/config_paths.hpp"
#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::host::entry {

std::shared_ptr<log::Sink> open_log_file(const std::filesystem::path& path) {
    if (path.has_parent_path() && !create_private_folders(path.parent_path())) return nullptr;
    std::error_code ec;
    // A size that cannot be read (a missing file) means append.
    auto size = std::filesystem::file_size(path, ec);
    bool truncate = !ec && size > kLogFileLimit;
    return log::file_sink(path.string(), truncate);
}

std::shared_ptr<log::Sink> log_sink_for(const cli::Cli& cli) {
    if (cli.command) {
        if (const auto* run = std::get_if<cli::Run>(&*cli.command); run != nullptr && run->background) {
            if (auto path = config::log_file_path()) {
                if (auto sink = open_log_file(*path)) return sink;
            }
        }
    }
    auto destination = cli::json_requested(cli) ? log::Destination::Stderr : log::Destination::Stdout;
    return log::console_sink(destination, log::colours_wanted());
}

void install_logging(const cli::Cli& cli) { log::install(log::filter_from_environment(), log_sink_for(cli)); }

}  // namespace quillmarsh::host::entry
