#include "update/version.hpp"

#include <algorithm>
#include <vector>

namespace quillmarsh::host::update {
namespace {

std::optional<std::vector<std::string_view>> version_parts(std::string_view version) {
    std::vector<std::string_view> parts;
    std::string_view core = version_core(version);
    while (true) {
        std::size_t dot = core.find('.');
        std::string_view part = core.substr(0, dot);
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::size_t zeros = part.find_first_not_of('0');
        parts.push_back(zeros == std::string_view::npos ? std::string_view("0") : part.substr(zeros));
        if (dot == std::string_view::npos) return parts;
        core.remove_prefix(dot + 1);
    }
}

}  // namespace

std::string_view version_core(std::string_view version) { return version.substr(0, version.find('-')); }

std::optional<Order> compare_versions(std::string_view a, std::string_view b) {
    auto left = version_parts(a);
    auto right = version_parts(b);
    if (!left || !right) return std::nullopt;
    const std::size_t count = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view x = i < left->size() ? (*left)[i] : "0";
        std::string_view y = i < right->size() ? (*right)[i] : "0";
        if (x.size() != y.size()) return x.size() > y.size() ? Order::Greater : Order::Less;
        if (int c = x.compare(y); c != 0) return c > 0 ? Order::Greater : Order::Less;
    }
    return Order::Equal;
}

std::string_view host_version_text() { return QUILLMARSH_HOST_VERSION; }
std::string_view host_version() { return version_core(host_version_text()); }

}  // namespace quillmarsh::host::update
