#pragma once

// File lists on the X11 clipboard: "text/uri-list", one file:// URI a line, paths kept as bytes.

#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::exchange {

// "file://" URIs, every byte outside the unreserved set and "/" percent-encoded, CRLF after each.
std::string encode_uri_list(const std::vector<std::string>& paths);

// The local paths of a list; comment and empty lines are skipped. A URI that is not a local file
// fails with "This file name is not supported.".
Result<std::vector<std::string>> decode_uri_list(std::string_view text);

}  // namespace quillmarsh::exchange
