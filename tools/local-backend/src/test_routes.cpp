#include "routes.hpp"

namespace quillmarsh::local_backend {

void add_test_routes(Router&, BackendState&, Faults&) {}

}  // namespace quillmarsh::local_backend
