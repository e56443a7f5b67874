#include "signal/computers.hpp"

namespace quillmarsh::viewer::signal {
namespace {

Result<std::string> required_string(const json::Value& object, std::string_view name) {
    const json::Value* value = object.find(name);
    if (!value || !value->as_string()) return fail(std::string(name));
    return *value->as_string();
}

// Absent and null are none; another type refuses.
Result<std::optional<std::string>> optional_string(const json::Value& object, std::string_view name) {
    const json::Value* value = object.find(name);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->as_string()) return fail(std::string(name));
    return std::optional<std::string>(*value->as_string());
}

Result<Computer> read_computer(const json::Value& value) {
    if (!value.as_object()) return fail("computer");
    Computer computer;
    auto id = required_string(value, "id");
    auto name = required_string(value, "name");
    auto platform = required_string(value, "platform");
    auto last_seen = optional_string(value, "lastSeenAt");
    if (!id || !name || !platform || !last_seen) return fail("computer");
    computer.id = std::move(*id);
    computer.name = std::move(*name);
    computer.platform = std::move(*platform);
    computer.last_seen_at = std::move(*last_seen);
    const json::Value* online = value.find("online");
    if (!online || !online->as_bool()) return fail("online");
    computer.online = *online->as_bool();
    if (const json::Value* locked = value.find("locked")) {
        if (!locked->as_bool()) return fail("locked");
        computer.locked = *locked->as_bool();
    }
    return computer;
}

}  // namespace

Result<Overview> read_overview(const json::Value& answer) {
    if (!answer.as_object()) return fail("overview");
    const json::Value* account = answer.find("account");
    const json::Value* computers = answer.find("computers");
    if (!account || !account->as_object() || !computers || !computers->as_array()) return fail("overview");
    Overview overview;
    auto email = optional_string(*account, "email");
    if (!email) return fail(std::move(email.error()));
    overview.email = std::move(*email);
    for (const auto& entry : *computers->as_array()) {
        auto computer = read_computer(entry);
        if (!computer) return fail(std::move(computer.error()));
        overview.computers.push_back(std::move(*computer));
    }
    return overview;
}

ApiResult<Overview> fetch_computers(std::string_view token,
                                    const std::function<ApiResult<json::Value>(std::string_view)>& get,
                                    const std::function<void()>& forget_token) {
    auto answer = get(token);
    if (!answer) {
        if (std::holds_alternative<api_error::SignInRequired>(answer.error())) forget_token();
        return std::unexpected(std::move(answer.error()));
    }
    auto overview = read_overview(*answer);
    if (!overview) return std::unexpected(api_error::Network{});
    return std::move(*overview);
}

}  // namespace quillmarsh::viewer::signal
