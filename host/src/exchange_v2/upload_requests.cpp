#include "exchange_v2/upload_requests.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "quillmarsh/cli/utf8.hpp"

namespace quillmarsh::host::exchange_v2 {
namespace fs = std::filesystem;
namespace {

Result<std::vector<std::uint8_t>> read_back(const fs::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail("Could not read the received item.");
    std::vector<std::uint8_t> bytes(size);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (done != bytes.size()) return fail("Could not read the received item.");
    return bytes;
}

}  // namespace

Result<json::Value> handle_send_start(UploadState& state, const json::Value& message, const UploadFolders& folders) {
    auto start = check_send_start(state.upload.has_value(), state.batch ? &*state.batch : nullptr, message);
    if (!start) return std::unexpected(start.error());
    fs::path folder = folders.clipboard_items;
    std::string name = "clipboard";
    if (start->kind == "file") {
        if (!folders.downloads) return std::unexpected(folders.downloads.error());
        folder = *folders.downloads;
        name = *start->name;
    }
    auto file = exchange::create_received_file(folder, name, start->size);
    if (!file) return std::unexpected(file.error());
    if (!state.batch) state.batch = FileBatch{.id = start->batch};
    state.batch->started += 1;
    state.batch->total += start->size;
    auto id = state.ids->allocate();
    if (!id) return std::unexpected(id.error());
    state.upload.emplace(ActiveUpload{.kind = start->kind,
                                      .file = std::move(*file),
                                      .cursor = {.transfer = *id, .size = start->size},
                                      .paste = start->paste});
    json::Value result;
    result.set("transfer", static_cast<std::uint64_t>(*id));
    return result;
}

Result<SendEnd> handle_send_end(UploadState& state, const json::Value& message, const fs::path& downloads) {
    std::optional<std::uint32_t> running;
    if (state.upload) running = state.upload->cursor.transfer;
    auto transfer = check_send_end_transfer(running, message);
    if (!transfer) return std::unexpected(transfer.error());
    ActiveUpload upload = std::move(*state.upload);
    state.upload.reset();
    const std::string digest = upload.file.digest_hex();
    if (auto checked = check_send_end_digest(upload.file.written(), upload.file.size(), digest, message); !checked) {
        return std::unexpected(checked.error());
    }
    if (upload.file.size() == 0) state.pending_ack = *transfer;
    if (upload.kind == "file") {
        auto name = exchange::finish_received_file(std::move(upload.file), digest);
        if (!name) return std::unexpected(name.error());
        if (upload.paste) {
            if (!state.batch) return fail("There is no file batch.");
            state.batch->pasted.push_back((downloads / *name).string());
        }
        json::Value result;
        result.set("path", "Downloads/Quillmarsh/" + *name);
        return SendEnd{.result = std::move(result)};
    }
    auto bytes = read_back(upload.file.temporary_path(), upload.file.size());
    if (!bytes) return std::unexpected(bytes.error());
    if (upload.kind == "text" &&
        !cli::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
        return fail("This text is not valid UTF-8.");
    }
    return SendEnd{.result = json::Value(json::Object{}),
                   .clipboard = ClipboardItem{.kind = upload.kind, .bytes = std::move(*bytes), .sha256 = digest,
                                              .paste = upload.paste}};
}

Result<std::vector<std::string>> handle_batch_end(UploadState& state, const json::Value& message) {
    if (auto checked = check_batch_end(state.upload.has_value(), state.batch ? &*state.batch : nullptr, message); !checked) {
        return std::unexpected(checked.error());
    }
    std::vector<std::string> pasted = std::move(state.batch->pasted);
    state.batch.reset();
    return pasted;
}

}  // namespace quillmarsh::host::exchange_v2
