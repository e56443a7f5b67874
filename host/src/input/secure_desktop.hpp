#pragma once

namespace quillmarsh::host::input {

// The input desktop is not the normal one ("Default"). Each thread keeps its answer for 100 ms.
bool is_secure_desktop();

}  // namespace quillmarsh::host::input
