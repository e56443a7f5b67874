#include "exchange_v2/request_checks.hpp"

#include <limits>

#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/exchange/uuid_text.hpp"
#include "quillmarsh/json/members.hpp"

namespace quillmarsh::host::exchange_v2 {
namespace ex = quillmarsh::exchange;
namespace {

const std::uint64_t* unsigned_member(const json::Value& message, std::string_view name) {
    const json::Value* member = message.find(name);
    return member ? member->as_unsigned() : nullptr;
}

}  // namespace

Result<std::uint32_t> TransferCounter::allocate() {
    if (next_ == std::numeric_limits<std::uint32_t>::max()) return fail("Reconnect before sending more files.");
    return ++next_;
}

Result<void> check_kind_limits(std::string_view kind, std::uint64_t size) {
    if (kind == "file") {
        if (size > ex::kFileLimit) return fail("Files are limited to 4 GB each.");
    } else if (kind == "text") {
        if (size > ex::kTextLimit) return fail("Clipboard text is limited to 4 MB.");
    } else if (kind == "image") {
        if (size == 0 || size > ex::kImageLimit) return fail("Clipboard images are limited to 64 MB.");
    } else {
        return fail("This transfer type is not supported.");
    }
    return {};
}

Result<void> check_batch_limits(const FileBatch& batch, std::string_view batch_text, std::uint64_t size) {
    if (batch.id != batch_text) return fail("Finish the current batch before sending more files.");
    if (batch.started >= ex::kBatchFiles) return fail("Send up to 20 files at a time.");
    if (size > ex::kBatchLimit || batch.total > ex::kBatchLimit - size) return fail("Files are limited to 10 GB per batch.");
    return {};
}

Result<SendStart> check_send_start(bool upload_active, const FileBatch* open_batch, const json::Value& message) {
    if (upload_active) return fail("A transfer is already active.");
    const std::string* kind = json::text_member(message, "kind");
    if (!kind) return fail("Choose a transfer type.");
    const std::uint64_t* size = unsigned_member(message, "size");
    if (!size) return fail("This file size is invalid.");
    if (auto limits = check_kind_limits(*kind, *size); !limits) return std::unexpected(limits.error());
    const std::string* batch = json::text_member(message, "batch");
    if (!batch) return fail("Choose a file batch.");
    if (!ex::is_uuid_text(*batch)) return fail("This file batch is invalid.");
    const FileBatch fresh{.id = *batch};
    if (auto limits = check_batch_limits(open_batch ? *open_batch : fresh, *batch, *size); !limits) {
        return std::unexpected(limits.error());
    }
    SendStart start{.kind = *kind, .size = *size, .batch = *batch};
    if (*kind == "file") {
        const std::string* name = json::text_member(message, "name");
        if (!name) return fail("Choose a file name.");
        start.name = *name;
    }
    const json::Value* paste = message.find("paste");
    start.paste = paste && paste->as_bool() && *paste->as_bool();
    return start;
}

Result<std::uint32_t> check_send_end_transfer(std::optional<std::uint32_t> upload_transfer, const json::Value& message) {
    const std::uint64_t* transfer = unsigned_member(message, "transfer");
    if (!transfer || *transfer > std::numeric_limits<std::uint32_t>::max()) return fail("This file transfer is invalid.");
    if (!upload_transfer || *upload_transfer != *transfer) return fail("There is no file being sent.");
    return static_cast<std::uint32_t>(*transfer);
}

Result<void> check_send_end_digest(std::uint64_t written, std::uint64_t announced, std::string_view digest,
                                   const json::Value& message) {
    const std::string* sha256 = json::text_member(message, "sha256");
    if (!sha256) return fail("The file checksum is missing.");
    if (written != announced || *sha256 != digest) return fail("The file checksum did not match. Please send it again.");
    return {};
}

Result<void> check_batch_end(bool upload_active, const FileBatch* open_batch, const json::Value& message) {
    if (upload_active) return fail("Wait for the current file to finish.");
    if (!open_batch) return fail("There is no file batch.");
    const std::string* batch = json::text_member(message, "batch");
    if (!batch || *batch != open_batch->id) return fail("This file batch is invalid.");
    return {};
}

Result<std::uint64_t> check_pull(bool download_busy, const json::Value& message) {
    if (download_busy) return fail("Wait for the current download to finish.");
    const std::uint64_t* index = unsigned_member(message, "index");
    if (!index) return fail("Choose a copied file.");
    return *index;
}

}  // namespace quillmarsh::host::exchange_v2
