#include "win/window/home_activation.hpp"

#include <algorithm>
#include <cctype>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::viewer::window {

std::string home_event_name(const std::filesystem::path& data_folder) {
    std::string path = data_folder.string();
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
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
