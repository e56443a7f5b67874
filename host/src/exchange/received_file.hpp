#pragma once

// One file arriving from the viewer: an exclusive temporary file in the folder's ".part", a running
// digest, and at the end a final name that never replaces an existing file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::exchange {

class ReceivedFile {
public:
    ReceivedFile(ReceivedFile&& other) noexcept;
    ReceivedFile& operator=(ReceivedFile&&) = delete;
    ReceivedFile(const ReceivedFile&) = delete;
    // Closes and deletes the temporary file.
    ~ReceivedFile();

    std::uint64_t size() const { return size_; }
    std::uint64_t written() const { return written_; }
    const std::filesystem::path& temporary_path() const { return temporary_path_; }
    std::string digest_hex() const;

private:
    friend Result<ReceivedFile> create_received_file(const std::filesystem::path&, std::string, std::uint64_t);
    friend Result<void> write_received_chunk(ReceivedFile&, std::uint64_t, std::span<const std::uint8_t>);
    friend Result<std::string> finish_received_file(ReceivedFile, std::string_view);
    ReceivedFile(std::filesystem::path folder, std::string name, int fd, std::filesystem::path temporary, std::uint64_t size);

    std::filesystem::path folder_;
    std::string name_;
    int fd_ = -1;
    std::filesystem::path temporary_path_;
    std::uint64_t size_ = 0;
    std::uint64_t written_ = 0;
    crypto::Sha256Stream digest_;
};

// "Downloads/Quillmarsh" of the user; "The Downloads folder is unavailable." without one.
Result<std::filesystem::path> locate_download_folder();

Result<ReceivedFile> create_received_file(const std::filesystem::path& folder, std::string name, std::uint64_t size);
Result<void> write_received_chunk(ReceivedFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes);
// The final name (no folder); the record is gone in every outcome.
Result<std::string> finish_received_file(ReceivedFile file, std::string_view sha256);

}  // namespace quillmarsh::host::exchange
