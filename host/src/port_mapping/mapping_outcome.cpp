#include "port_mapping/mapping_outcome.hpp"

#include <algorithm>

namespace quillmarsh::host::port_mapping {
namespace {

using namespace std::chrono_literals;

runtime::Duration within_renew_limits(std::chrono::duration<double> interval) {
    const auto exact = std::chrono::duration_cast<runtime::Duration>(interval);
    return std::clamp<runtime::Duration>(exact, 30s, 1200s);
}

}  // namespace

std::string_view method_name(MappingMethod method) {
    switch (method) {
    case MappingMethod::Pcp:
        return "pcp";
    case MappingMethod::NatPmp:
        return "nat-pmp";
    case MappingMethod::Upnp:
        return "upnp";
    }
    return "pcp";
}

runtime::Duration pcp_renew_interval(std::uint32_t lifetime, double r) {
    return within_renew_limits(std::chrono::duration<double>(lifetime * (0.5 + 0.125 * r)));
}

runtime::Duration nat_pmp_renew_interval(std::uint32_t lifetime) {
    return within_renew_limits(std::chrono::duration<double>(lifetime / 2.0));
}

}  // namespace quillmarsh::host::port_mapping
