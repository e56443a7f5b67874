#include <filesystem>

#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "shell/missing_exchange.hpp"
#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kWait = "Wait for the current transfer to finish.";
constexpr std::string_view kFoldersSkipped = "Folders are skipped. Copy the files inside instead.";
constexpr std::string_view kClipboardChanged = "The remote clipboard changed. Choose Receive again.";
constexpr std::string_view kImagePasted = "Image pasted into the active remote app. The app must support image paste.";
constexpr std::string_view kTextPasted = "Text pasted on the remote computer.";

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

bool image_file(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext.size() < 2) return false;
    ext.erase(0, 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp";
}

}  // namespace

void ShellState::post_transfer_notice(std::string status, bool reveal) {
    if (status.empty() || !status.ends_with('%')) notify("info", status);
    bridge::TransferState copy;
    {
        std::lock_guard held(state_lock_);
        bridge::TransferState& t = state_.transfer;
        t.reveal = reveal || (t.reveal && status == t.status);
        t.status = std::move(status);
        ++t.report;
        copy = t;
    }
    post_to_ui(bridge::to_ui::Transfer{copy});
}

void ShellState::clipboard_received_notice(const std::optional<std::string>& error, bool after_receive) {
    if (!error) post_transfer_notice(after_receive ? "Copied from the remote computer." : "Copied to this device.", false);
    else if (after_receive)
        post_transfer_notice("Remote clipboard received. Open Settings → Clipboard & Files and choose Copy here.", false);
    else post_transfer_notice(fmt::format("Could not copy here: {}", *error), false);
}

void ShellState::record_received_files(const std::vector<std::string>& saved) {
    {
        std::lock_guard held(state_lock_);
        state_.last_received_file = saved.back();
    }
    post_transfer_notice(fmt::format("Saved {} file{} to Downloads/Quillmarsh.", saved.size(), saved.size() == 1 ? "" : "s"), true);
}

bridge::TransferState ShellState::transfer_state() const {
    std::lock_guard held(state_lock_);
    return state_.transfer;
}

void ShellState::finish_transfer(bool refresh) {
    bridge::TransferState copy;
    {
        std::lock_guard held(state_lock_);
        state_.transfer.busy = state_.transfer.file_active = false;
        copy = state_.transfer;
    }
    post_to_ui(bridge::to_ui::Transfer{copy});
    if (refresh) refresh_transfers();
}

void ShellState::start_send_files(std::vector<std::string> files, bool paste) {
    if (files.empty() || !config_.capabilities.files) return;
    auto session = session_view();
    if (!session || !session->exchange) return;
    {
        std::lock_guard held(state_lock_);
        if (state_.transfer.busy) return;
        state_.transfer.busy = true;
    }
    launch_send_files(session->exchange, std::move(files), paste);
}

// The rest of a send once `busy` is set.
void ShellState::launch_send_files(std::shared_ptr<ShellExchange> exchange, std::vector<std::string> files, bool paste) {
    cancel_->store(false);
    bridge::TransferState copy;
    {
        std::lock_guard held(state_lock_);
        state_.transfer.file_active = true;
        copy = state_.transfer;
    }
    post_to_ui(bridge::to_ui::Transfer{copy});
    spawn(send_files_task(shared_from_this(), std::move(exchange), std::move(files), paste));
}

void ShellState::start_receive_files(bool single, std::uint64_t index) {
    if (!config_.capabilities.files) return;
    auto session = session_view();
    if (!session || !session->exchange) return;
    const ExchangeSnapshot snapshot = session->exchange->snapshot();
    std::vector<std::uint64_t> indices;
    if (single) {
        indices.push_back(index);
    } else {
        for (std::size_t i = 0; i < snapshot.offered.size(); ++i)
            if (!snapshot.offered[i].dir) indices.push_back(i);
        if (indices.empty()) return;
    }
    bridge::TransferState copy;
    {
        std::lock_guard held(state_lock_);
        if (state_.transfer.busy) return;
        state_.transfer.busy = true;
        state_.transfer.file_active = true;
        copy = state_.transfer;
    }
    // Posted and started once the lock is released.
    cancel_->store(false);
    post_to_ui(bridge::to_ui::Transfer{copy});
    spawn(receive_files_task(shared_from_this(), session->exchange, std::move(indices), snapshot.clipboard_revision));
}

void ShellState::drop_files(std::vector<std::string> files, bool alt) {
    if (files.empty()) return;
    {
        std::lock_guard held(state_lock_);
        if (state_.state != bridge::ConnectionState::Connected) return;
    }
    if (config_.home || !config_.capabilities.drop_files) return;
    auto session = session_view();
    if (!session || !session->exchange) return;
    bool busy;
    {
        std::lock_guard held(state_lock_);
        busy = state_.transfer.busy;
    }
    if (!session->exchange->transfer_available()) return post_transfer_notice(std::string(kExchangeMissing), false);
    if (busy) return post_transfer_notice(std::string(kWait), false);
    if (files.size() > 1 || alt || !image_file(files.front())) return start_send_files(std::move(files), false);
    if (!config_.capabilities.clipboard) return;
    cancel_->store(false);
    bridge::TransferState copy;
    {
        std::lock_guard held(state_lock_);
        if (state_.transfer.busy) return;
        state_.transfer.busy = state_.transfer.file_active = true;
        copy = state_.transfer;
    }
    post_to_ui(bridge::to_ui::Transfer{copy});
    spawn(paste_image_task(shared_from_this(), session->exchange, files.front()));
}

void ShellState::spawn_receive_clipboard() {
    if (!config_.capabilities.clipboard) return;
    auto session = session_view();
    if (session && session->exchange) spawn(receive_clipboard_task(shared_from_this(), session->exchange));
}

void ShellState::spawn_paste_clipboard() {
    if (!config_.capabilities.clipboard) return;
    auto session = session_view();
    if (session && session->exchange) spawn(paste_clipboard_task(shared_from_this(), session->exchange));
}

void ShellState::start_copy_here(ClipboardContent content) {
    auto session = session_view();
    std::shared_ptr<ShellExchange> exchange = session ? session->exchange : nullptr;
    if (exchange) spawn(copy_here_task(shared_from_this(), std::move(exchange), std::move(content)));
}

void ShellState::start_paste_text(std::string text) {
    auto session = session_view();
    if (!session || !session->exchange) return;
    begin_transfer(false);
    spawn(paste_text_task(shared_from_this(), session->exchange, std::move(text)));
}

void ShellState::start_remote_clipboard_notice() {
    auto session = session_view();
    if (!session || !session->exchange) return;
    begin_transfer(false);
    spawn(remote_clipboard_notice_task(shared_from_this(), session->exchange));
}

void ShellState::start_cancel_transfer(std::optional<std::uint32_t> id) {
    auto session = session_view();
    if (!session || !session->exchange) return;
    if (!id) cancel_->store(true);
    spawn(cancel_transfer_task(session->exchange, id));
}

runtime::awaitable<void> ShellState::paste_text_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange,
                                                     std::string text) {
    ClipboardContent content{std::move(text)};
    Result<void> pasted = co_await exchange->paste_clipboard_on_host(std::move(content));
    shell->finish_transfer(false);
    shell->post_transfer_notice(pasted ? std::string(kTextPasted) : pasted.error().chain_text(), false);
}

runtime::awaitable<void> ShellState::remote_clipboard_notice_task(std::shared_ptr<ShellState> shell,
                                                                  std::shared_ptr<ShellExchange> exchange) {
    Result<ClipboardContent> pulled = co_await exchange->pull_remote_clipboard();
    if (!pulled) {
        shell->finish_transfer(false);
        shell->post_transfer_notice(pulled.error().chain_text(), false);
        co_return;
    }
    shell->set_remote_clipboard(*pulled);
    shell->finish_transfer(false);
    shell->post_transfer_notice("Remote clipboard received. Choose Copy here to use it on this device.", false);
}

runtime::awaitable<void> ShellState::receive_clipboard_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange) {
    Result<json::Value> copied = co_await exchange->request_copy_selection();
    if (!copied) {
        shell->post_transfer_notice(copied.error().chain_text(), false);
        co_return;
    }
    co_await runtime::sleep(150ms);
    Result<ClipboardContent> pulled = co_await exchange->pull_remote_clipboard();
    if (!pulled) {
        shell->post_transfer_notice(pulled.error().chain_text(), false);
        co_return;
    }
    shell->set_remote_clipboard(*pulled);
    ClipboardContent content = std::move(*pulled);
    auto write = [exchange, content = std::move(content)]() -> std::optional<std::string> {
        auto written = exchange->write_local_clipboard(content);
        if (!written) return written.error().chain_text();
        return std::nullopt;
    };
    std::optional<std::string> error = co_await runtime::blocking(std::move(write));
    shell->clipboard_received_notice(error, true);
}

runtime::awaitable<void> ShellState::paste_clipboard_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange) {
    auto read = [exchange] { return exchange->read_local_clipboard(); };
    Result<LocalClipboard> local = co_await runtime::blocking(std::move(read));
    if (!local) {
        shell->post_transfer_notice(local.error().chain_text(), false);
        co_return;
    }
    if (!exchange->transfer_available()) {
        shell->post_transfer_notice(std::string(kExchangeMissing), false);
        co_return;
    }
    const bool files = !local->files.empty();
    if (!files && !local->content) {
        bool busy;
        {
            std::lock_guard held(shell->state_lock_);
            busy = shell->state_.transfer.busy;
        }
        shell->post_transfer_notice(busy ? std::string(kWait) : "This clipboard format is not supported. Copy text, an image or files.",
                                    false);
        co_return;
    }
    const bool image = !files && std::holds_alternative<bridge::PngBytes>(*local->content);
    // Tested and set in one hold, so a second paste at once is told to wait.
    bool busy;
    {
        std::lock_guard held(shell->state_lock_);
        busy = shell->state_.transfer.busy;
        if (!busy) shell->state_.transfer.busy = true;
    }
    if (busy) {
        shell->post_transfer_notice(std::string(kWait), false);
        co_return;
    }
    if (files) {
        shell->launch_send_files(exchange, std::move(local->files), true);
        co_return;
    }
    shell->cancel_->store(false);
    shell->begin_transfer(image);
    ClipboardContent content = std::move(*local->content);
    Result<void> pasted = co_await exchange->paste_clipboard_on_host(std::move(content));
    shell->post_transfer_notice(pasted ? std::string(image ? kImagePasted : kTextPasted) : pasted.error().chain_text(), false);
    shell->finish_transfer(true);
}

runtime::awaitable<void> ShellState::paste_image_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange,
                                                      std::string path) {
    shell->post_transfer_notice("Preparing clipboard image…", false);
    auto convert = [exchange, path] { return exchange->convert_clipboard_image(path); };
    Result<std::vector<std::uint8_t>> png = co_await runtime::blocking(std::move(convert));
    Result<void> outcome;
    if (!png) {
        outcome = std::unexpected(std::move(png.error()));
    } else if (shell->cancel_->load()) {
        outcome = fail("Transfer cancelled");
    } else {
        ClipboardContent content{bridge::PngBytes{std::move(*png)}};
        outcome = co_await exchange->paste_clipboard_on_host(std::move(content));
    }
    shell->post_transfer_notice(outcome ? std::string(kImagePasted) : outcome.error().chain_text(), false);
    shell->finish_transfer(false);
}

runtime::awaitable<void> ShellState::send_files_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange,
                                                     std::vector<std::string> files, bool paste) {
    CancelSwitch cancel = shell->cancel_;
    Result<std::vector<std::string>> sent = co_await exchange->send_files(std::move(files), paste, cancel);
    shell->post_transfer_notice(sent ? "Saved to the remote Downloads/Quillmarsh folder: " + joined(*sent) : sent.error().chain_text(),
                                false);
    shell->finish_transfer(true);
}

runtime::awaitable<void> ShellState::receive_files_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange,
                                                        std::vector<std::uint64_t> indices, std::uint64_t revision) {
    std::vector<std::string> saved;
    Result<void> outcome;
    {
        std::shared_ptr<void> guard = co_await exchange->lock_transfers();
        ExchangeSnapshot snapshot = exchange->snapshot();
        std::vector<bridge::RemoteFile> selected;
        for (std::uint64_t i : indices)
            if (i < snapshot.offered.size() && !snapshot.offered[i].dir) selected.push_back(snapshot.offered[i]);
        if (snapshot.clipboard_revision != revision) outcome = fail(std::string(kClipboardChanged));
        else if (selected.size() > 20) outcome = fail("Receive up to 20 files at a time.");
        else outcome = exchange->check_send_limits(selected, 4'294'967'296ULL, 10'737'418'240ULL, 20);
        for (std::size_t n = 0; outcome && n < indices.size(); ++n) {
            const std::uint64_t i = indices[n];
            if (shell->cancel_->load()) {
                outcome = fail("Transfer cancelled");
                break;
            }
            snapshot = exchange->snapshot();
            if (snapshot.clipboard_revision != revision) {
                outcome = fail(std::string(kClipboardChanged));
                break;
            }
            if (i >= snapshot.offered.size() || snapshot.offered[i].dir) continue;
            bridge::RemoteFile entry = snapshot.offered[i];
            Result<std::optional<std::string>> pulled = co_await exchange->pull_clipboard_item(i, std::move(entry));
            if (!pulled) outcome = std::unexpected(std::move(pulled.error()));
            else if (!*pulled) outcome = fail("Invalid file transfer reply");
            else saved.push_back(std::move(**pulled));
        }
    }
    if (!outcome) shell->post_transfer_notice(outcome.error().chain_text(), false);
    else if (!saved.empty()) shell->record_received_files(saved);
    else shell->post_transfer_notice(std::string(kFoldersSkipped), false);
    shell->finish_transfer(true);
}

runtime::awaitable<void> ShellState::copy_here_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange,
                                                    ClipboardContent content) {
    auto write = [exchange, content = std::move(content)]() -> std::optional<std::string> {
        auto written = exchange->write_local_clipboard(content);
        if (!written) return written.error().chain_text();
        return std::nullopt;
    };
    std::optional<std::string> error = co_await runtime::blocking(std::move(write));
    shell->clipboard_received_notice(error, false);
}

runtime::awaitable<void> ShellState::cancel_transfer_task(std::shared_ptr<ShellExchange> exchange, std::optional<std::uint32_t> id) {
    std::vector<std::uint32_t> ids = id ? std::vector<std::uint32_t>{*id} : exchange->running_transfers();
    for (std::uint32_t each : ids) co_await exchange->cancel_transfer(each, "Transfer cancelled");
}

}  // namespace quillmarsh::viewer::shell
