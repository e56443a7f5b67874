#include "win/window/interface_page.hpp"

#include <cstdlib>

#include "shell/web_view.hpp"
#include "signal/account_api.hpp"

namespace quillmarsh::viewer::window {

std::optional<shell::PageAddress> interface_page() {
#if defined(QUILLMARSH_TEST_HOOKS)
    const char* page = std::getenv("QUILLMARSH_TEST_UI_PAGE");
    if (page == nullptr || page[0] == '\0') return std::nullopt;
    return shell::page_url_and_origin(page);
#else
    return shell::page_url_and_origin(signal::account_origin() + "/native-ui");
#endif
}

}  // namespace quillmarsh::viewer::window
