#include "home/show_received_file.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/reveal_file.hpp"

namespace quillmarsh::viewer::home {

void show_received_file(const std::filesystem::path& file) {
    if (auto shown = platform::reveal_file(file); !shown) {
        log::warn(log::Target{"quillmarsh_client::shell"}, "Could not show the received file: {}", shown.error().chain_text());
    }
}

}  // namespace quillmarsh::viewer::home
