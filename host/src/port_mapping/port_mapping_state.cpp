#include "port_mapping/port_mapping_state.hpp"

namespace quillmarsh::host::port_mapping {

PortMappingState& port_mapping_state() {
    static PortMappingState state;
    return state;
}

}  // namespace quillmarsh::host::port_mapping
