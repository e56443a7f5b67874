#include "win/window/home_activation.hpp"

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::viewer::window {

std::string home_event_name(const std::filesystem::path& data_folder) {
    const std::string path = ascii::lowercase(data_folder.string());
    const auto digest = crypto::sha256({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
    return "Quillmarsh.Viewer.Home." + crypto::hex(digest);
}

Result<std::optional<platform::NamedEvent>> claim_home_window(const std::filesystem::path& data_folder) {
    const std::string name = home_event_name(data_folder);
    auto event = platform::NamedEvent::create(name);
    if (event) return std::optional<platform::NamedEvent>(std::move(*event));
    if (event.error().kind() != ErrorKind::AlreadyExists) return fail(std::move(event.error()));
    if (auto woken = platform::NamedEvent::set(name); !woken) return fail(std::move(woken.error()).context("showing the home window"));
    return std::optional<platform::NamedEvent>();
}

}  // namespace quillmarsh::viewer::window
