#include "quillmarsh/test_support/page_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::test_support {

std::optional<std::string> ask_page(const std::filesystem::path& socket, const std::string& script, std::chrono::milliseconds limit) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string line = script + "\n";
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
            const auto end = std::chrono::steady_clock::now() + limit;
            std::string read;
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                pollfd p{fd, POLLIN, 0};
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
                char c;
                if (::recv(fd, &c, 1, 0) != 1) break;
                if (c == '\n') {
                    answer = std::move(read);
                    break;
                }
                read += c;
            }
        }
    }
    ::close(fd);
    return answer;
}

std::optional<std::pair<int, int>> element_centre(const std::filesystem::path& socket, const std::string& id) {
    const auto answer = ask_page(socket, "(e => { if (!e) return null; const r = e.getBoundingClientRect();"
                                         " return r.width > 0 && r.height > 0 ? [Math.round(r.x + r.width / 2),"
                                         " Math.round(r.y + r.height / 2)] : null; })(document.getElementById('" +
                                             id + "'))");
    int x = 0, y = 0;
    if (!answer || std::sscanf(answer->c_str(), "[%d,%d]", &x, &y) != 2) return std::nullopt;
    return std::pair{x, y};
}

std::optional<std::pair<int, int>> menu_item_centre(const std::filesystem::path& socket, const std::string& menu,
                                                    const std::string& id, const std::function<bool(int x, int y)>& click) {
    using testing::eventually;
    if (ask_page(socket, "(handlers.command({type: 'command', action: 'reveal'}), true)") != "true") return std::nullopt;
    if (!eventually([&] { return ask_page(socket, "!document.getElementById('toolbar').hidden") == "true"; })) return std::nullopt;
    if (ask_page(socket, "document.getElementById('" + menu + "-items').hidden") == "true") {
        const auto button = element_centre(socket, menu);
        if (!button || !click(button->first, button->second)) return std::nullopt;
    }
    std::optional<std::pair<int, int>> centre;
    if (!eventually([&] { return (centre = element_centre(socket, id)).has_value(); })) return std::nullopt;
    return centre;
}

}  // namespace quillmarsh::test_support
