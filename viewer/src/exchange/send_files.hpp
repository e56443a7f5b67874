#pragma once

// The user's local files to the host's Downloads folder: checked whole first, then sent with the
// protocol the host announced.

#include <memory>
#include <string>
#include <vector>

#include "exchange/requests.hpp"
#include "exchange_v2/upload.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange {

// The names the host saved the files under, in the order of the paths.
runtime::awaitable<Result<std::vector<std::string>>> send_files(std::shared_ptr<ExchangeState> state, const CancelFlag& cancel,
                                                                std::vector<std::string> paths, bool paste);

// One file to a first-protocol host: read whole, then "file-start", chunks and "file-end".
runtime::awaitable<Result<std::string>> upload_file_v1(std::shared_ptr<ExchangeState> state, const CancelFlag& cancel,
                                                       std::string path, exchange_v2::OutgoingFile file);

}  // namespace quillmarsh::viewer::exchange
