#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/json/value.hpp"
#include "signal/account_api.hpp"

namespace quillmarsh::viewer::signal {

struct Computer {
    std::string id;
    std::string name;
    std::string platform;
    bool online = false;
    std::optional<std::string> last_seen_at;
    bool locked = false;
    friend bool operator==(const Computer&, const Computer&) = default;
};

struct Overview {
    std::optional<std::string> email;
    std::vector<Computer> computers;
};

// The account and its computers; any member of the wrong type refuses the whole answer.
Result<Overview> read_overview(const json::Value& answer);

// GET /api/app/computers; a 401 forgets the stored token through `forget_token`.
ApiResult<Overview> fetch_computers(std::string_view token, const std::function<ApiResult<json::Value>(std::string_view)>& get,
                                    const std::function<void()>& forget_token);

}  // namespace quillmarsh::viewer::signal
