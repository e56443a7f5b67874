#pragma once

namespace quillmarsh::host::encode {

// The processors this process may run on (0 when the system cannot tell).
unsigned processor_count();

}  // namespace quillmarsh::host::encode
