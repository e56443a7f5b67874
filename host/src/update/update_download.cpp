#include "update/update_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <chrono>

#include <fmt/format.h>

#include "config/config_paths.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "update/running_sha256.hpp"
#include "update/update_fetch.hpp"
#include "update/update_state.hpp"
#include "update/updates_folder.hpp"
#include "update/version.hpp"

namespace quillmarsh::host::update {
namespace {

using namespace std::chrono_literals;

constexpr auto kProgressInterval = 250ms;
constexpr auto kChunkLimit = 60s;

struct Download {
    const DownloadInputs& inputs;
    const Entry& entry;
    std::filesystem::path installer;
    std::filesystem::path partial;
    runtime::Instant last_progress;

    void progress(std::uint64_t received) {
        if (!inputs.json || !inputs.print) return;
        json::Value counts;
        counts.set("received", received);
        counts.set("total", entry.size);
        json::Value line;
        line.set("progress", std::move(counts));
        inputs.print(line);
        last_progress = runtime::now();
    }
};

std::unexpected<UpdateFailure> failed(UpdateFailure failure) { return std::unexpected(std::move(failure)); }

// The partial file, opened for writing without truncating or appending; closed on every path.
class PartialFile {
public:
    explicit PartialFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)) {}
    ~PartialFile() { close(); }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }
    bool sync_and_close() {
        const bool synced = ::fsync(fd_) == 0;
        return close() && synced;
    }

private:
    bool close() {
        if (fd_ < 0) return true;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }
    int fd_;
};

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

bool good_copy_at(const std::filesystem::path& path, const Entry& entry) {
    auto verified = verify_installer_file(path, entry);
    return verified && *verified;
}

// Steps that leave the partial file behind on failure; the caller deletes it.
runtime::awaitable<std::expected<void, UpdateFailure>> fetch_into_partial(Download& download,
                                                                          const UpdateEndpoint& endpoint) {
    const Entry& entry = download.entry;
    PartialFile file(download.partial);
    if (!file.is_open()) co_return failed(disk_failure(errno_text()));
    auto fetch = fetch_update_url(kInstallerRequestLimit, endpoint, "/downloads/" + entry.name);
    auto answer = co_await std::move(fetch);
    if (!answer) co_return failed(failure_for_reason("network"));
    RunningSha256 hash;
    std::uint64_t received = 0;
    while (true) {
        auto read = runtime::timeout(kChunkLimit, answer->body.next());
        auto piece = co_await std::move(read);
        if (!piece || !*piece) co_return failed(failure_for_reason("network"));
        const std::optional<std::string>& chunk = **piece;
        if (!chunk) break;
        received += chunk->size();
        if (received > entry.size) co_return failed(failure_for_reason("verification"));
        hash.update(*chunk);
        if (!file.write_all(*chunk)) co_return failed(disk_failure(errno_text()));
        if (received < entry.size && runtime::now() - download.last_progress >= kProgressInterval) {
            download.progress(received);
        }
    }
    if (received != entry.size || hash.hex_digest() != entry.sha256) co_return failed(failure_for_reason("verification"));
    if (!file.sync_and_close()) co_return failed(disk_failure(errno_text()));

    std::error_code code;
    if (good_copy_at(download.installer, entry)) {
        std::filesystem::remove(download.partial, code);
        if (code) co_return failed(disk_failure(code.message()));
        co_return std::expected<void, UpdateFailure>();
    }
    std::filesystem::rename(download.partial, download.installer, code);
    if (code) {
        if (!good_copy_at(download.installer, entry)) co_return failed(disk_failure(code.message()));
        std::error_code removed;
        std::filesystem::remove(download.partial, removed);
        if (removed) co_return failed(disk_failure(removed.message()));
    }
    co_return std::expected<void, UpdateFailure>();
}

}  // namespace

runtime::awaitable<UpdateResult> run_update_in(DownloadInputs inputs, std::filesystem::path config_folder) {
    auto state = load_update_state(config_folder);
    if (!state || !state->entry) co_return failed(failure_for_reason("none"));
    const Entry& entry = *state->entry;
    if (compare_versions(entry.version, host_version()) != Order::Greater) co_return failed(failure_for_reason("none"));
    if (entry.platform != inputs.platform || !verify_update_signature(entry, inputs.anchor)) {
        co_return failed(failure_for_reason("verification"));
    }
    auto endpoint = update_endpoint(inputs.backend_origin);
    if (!endpoint) co_return failed(failure_for_reason("network"));

    const auto folder = updates_folder(config_folder);
    Download download{inputs, entry, folder / entry.name,
                      folder / fmt::format("{}.{}.part", entry.name, ::getpid()), runtime::now()};
    auto present = verify_installer_file(download.installer, entry);
    if (!present && present.error().kind() != ErrorKind::NotFound) co_return failed(disk_failure(present.error()));
    if (!present || !*present) {
        if (auto created = write_private_file(download.partial, std::string_view()); !created) {
            co_return failed(disk_failure(created.error()));
        }
        auto fetching = fetch_into_partial(download, *endpoint);
        auto fetched = co_await std::move(fetching);
        if (!fetched) {
            std::error_code ignored;
            std::filesystem::remove(download.partial, ignored);
            co_return failed(std::move(fetched.error()));
        }
    }
    if (auto since = runtime::now() - download.last_progress; since < kProgressInterval) {
        co_await runtime::sleep(kProgressInterval - since);
    }
    download.progress(entry.size);
    if (!good_copy_at(download.installer, entry)) {
        std::error_code ignored;
        std::filesystem::remove(download.installer, ignored);
        co_return failed(failure_for_reason("verification"));
    }
    std::error_code code;
    auto absolute = std::filesystem::absolute(download.installer, code);
    if (code) co_return failed(disk_failure(code.message()));
    json::Value result;
    result.set("ok", true);
    result.set("version", version_core(entry.version));
    result.set("path", absolute.string());
    co_return result;
}

runtime::awaitable<UpdateResult> run_update(DownloadInputs inputs) {
    if (inputs.packaged || (inputs.platform != "windows" && inputs.platform != "macos")) {
        co_return failed(failure_for_reason("none"));
    }
    auto folder = config::config_dir();
    if (!folder) co_return failed(disk_failure(folder.error()));
    auto running = run_update_in(std::move(inputs), std::move(*folder));
    co_return co_await std::move(running);
}

}  // namespace quillmarsh::host::update
