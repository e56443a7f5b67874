#pragma once

// A test's side of the session interface page's script socket (test builds of the viewer): one script
// a line, its JSON result back.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmarsh::test_support {

// The script's result as JSON text ("null" when it threw); none when the socket did not answer in time.
std::optional<std::string> ask_page(const std::filesystem::path& socket, const std::string& script,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5));

// The centre of the element with `id`, in the page's pixels; none when it is missing or has no size.
std::optional<std::pair<int, int>> element_centre(const std::filesystem::path& socket, const std::string& id);

}  // namespace quillmarsh::test_support
