#pragma once

#include <cstdint>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/json.hpp"

namespace quillmarsh::records {

// One entry of a file list in the second exchange protocol.
struct RemoteFile {
    std::string name;
    std::uint64_t size = 0;
    bool dir = false;
    friend bool operator==(const RemoteFile&, const RemoteFile&) = default;
};

// One entry from a parsed value; an array form longer than three fails with "fewer elements in array".
Result<RemoteFile> read_remote_file(const json::Value& value);

}  // namespace quillmarsh::records

template <>
struct quillmarsh::json::Record<quillmarsh::records::RemoteFile> {
    using F = quillmarsh::records::RemoteFile;
    static constexpr std::string_view name = "RemoteFile";
    static constexpr auto members = std::tuple{member("name", &F::name), member("size", &F::size), member("dir", &F::dir)};
};
