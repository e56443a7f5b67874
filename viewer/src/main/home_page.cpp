#include "main/home_page.hpp"

#include <cstdlib>

#include "shell/web_view.hpp"
#include "signal/account_api.hpp"

namespace quillmarsh::viewer::main {

std::optional<shell::PageAddress> home_page() {
#if defined(QUILLMARSH_TEST_HOOKS)
    const char* page = std::getenv("QUILLMARSH_TEST_HOME_PAGE");
    if (page == nullptr || page[0] == '\0') return std::nullopt;
    return shell::page_url_and_origin(page);
#else
    return shell::page_url_and_origin(signal::account_origin() + "/native-ui/home");
#endif
}

}  // namespace quillmarsh::viewer::main
