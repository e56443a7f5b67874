#include "shell/backend_page.hpp"

#include <cstdlib>
#include <string>

#include "shell/web_view.hpp"
#include "signal/account_api.hpp"

namespace quillmarsh::viewer::shell {

std::optional<PageAddress> backend_page([[maybe_unused]] std::string_view path, [[maybe_unused]] const char* test_page) {
#if defined(QUILLMARSH_TEST_HOOKS)
    const char* page = std::getenv(test_page);
    if (page == nullptr || page[0] == '\0') return std::nullopt;
    return page_url_and_origin(page);
#else
    return page_url_and_origin(signal::account_origin() + std::string(path));
#endif
}

}  // namespace quillmarsh::viewer::shell
