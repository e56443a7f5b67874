#pragma once

// A test's side of the session interface page's script socket (test builds of the viewer): one script
// a line, its JSON result back.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmarsh::test_support {

// The script's result as JSON text ("null" when it threw); none when the socket did not answer in time.
std::optional<std::string> ask_page(const std::filesystem::path& socket, const std::string& script,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5));

// The centre of the element with `id`, in the page's pixels; none when it is missing or has no size.
std::optional<std::pair<int, int>> element_centre(const std::filesystem::path& socket, const std::string& id);

// The centre of control `id` in the session page's menu `menu`: the bar brought by the shell's reveal
// command and the menu opened by `click` at its button's centre unless it is open; none when either fails.
std::optional<std::pair<int, int>> menu_item_centre(const std::filesystem::path& socket, const std::string& menu,
                                                    const std::string& id, const std::function<bool(int x, int y)>& click);

}  // namespace quillmarsh::test_support
