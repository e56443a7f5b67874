#include "logging/redact.hpp"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillmarsh::viewer::logging {
namespace {

constexpr std::size_t kMaxNameBytes = 32;

}  // namespace

std::string redact_arguments(std::string_view text) {
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        std::vector<std::string_view> names;
        std::string_view query = text.substr(question + 1);
        for (std::size_t begin = 0; begin <= query.size();) {
            const std::size_t end = std::min(query.find('&', begin), query.size());
            const std::string_view piece = query.substr(begin, end - begin);
            const std::string_view name = piece.substr(0, piece.find('='));
            if (!name.empty() && name.size() <= kMaxNameBytes) names.push_back(name);
            begin = end + 1;
        }
        return fmt::format("{}?<{} values redacted: {}>", text.substr(0, question), names.size(), fmt::join(names, ","));
    }
    if (text.find("ticket=") != std::string_view::npos || text.find("key=") != std::string_view::npos) {
        return "<redacted>";
    }
    return std::string(text);
}

}  // namespace quillmarsh::viewer::logging
