#pragma once

// One item the host sends the viewer over the second protocol, and the temporary file of a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/records/remote_file.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/oneshot.hpp"

namespace quillmarsh::viewer::exchange_v2 {

namespace received {
struct File {
    std::filesystem::path path;
};
struct Text {
    std::string text;
};
struct Image {
    std::vector<std::uint8_t> png;
};
}  // namespace received
using ReceivedItem = std::variant<received::File, received::Text, received::Image>;
using Completion = runtime::OneShotSender<Result<ReceivedItem>>;

// The temporary ".{uuid}.part" file of one file being received; dropping it deletes the file.
class PartFile {
public:
    PartFile(int fd, std::filesystem::path temporary, std::filesystem::path folder, std::string final_name);
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&& other) noexcept;
    ~PartFile();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close_handle();
    const std::filesystem::path& temporary() const { return temporary_; }
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& final_name() const { return final_name_; }

private:
    void release();
    int fd_ = -1;
    std::filesystem::path temporary_;
    std::filesystem::path folder_;
    std::string final_name_;
};

using Destination = std::variant<std::vector<std::uint8_t>, PartFile>;

struct IncomingTransfer {
    std::uint32_t id = 0;
    std::string kind;  // "file", "text" or "image"
    std::uint64_t size = 0;
    std::uint64_t received = 0;
    std::uint32_t next_index = 0;
    std::uint64_t last_reported = 0;
    runtime::Instant last_activity{};
    crypto::Sha256Stream digest;
    Destination destination;
    std::optional<Completion> completion;
};

// What a pull hands the channel task with its request: the entry it expects, the end counter when
// it began and where the outcome goes.
struct ReceivePlan {
    std::optional<records::RemoteFile> expected;
    std::uint64_t end_counter = 0;
    std::optional<Completion> completion;
};

}  // namespace quillmarsh::viewer::exchange_v2
