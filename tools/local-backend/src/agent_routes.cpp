#include "routes.hpp"

namespace quillmarsh::local_backend {

void add_agent_routes(Router&, BackendState&) {}

}  // namespace quillmarsh::local_backend
