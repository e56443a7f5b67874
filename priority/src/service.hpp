#pragma once

namespace quillmarsh::priority {

// Service mode: hands the process to the service table's dispatcher; 0 however that ends.
int run_service();

}  // namespace quillmarsh::priority
