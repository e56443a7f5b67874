#include "quillmarsh/records/remote_file.hpp"

namespace quillmarsh::records {

Result<RemoteFile> read_remote_file(const json::Value& value) {
    constexpr std::size_t kMembers = 3;
    if (const json::Array* elements = value.as_array(); elements && elements->size() > kMembers) {
        return fail(json::error_text::invalid_length(elements->size(), "fewer elements in array"), ErrorKind::InvalidData);
    }
    return json::from_value<RemoteFile>(value);
}

}  // namespace quillmarsh::records
