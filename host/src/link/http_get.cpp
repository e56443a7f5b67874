#include "link/http_get.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/http/transfer_setup.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/oneshot.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::http {

struct Head {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Shared by the transfer thread and the reader; the flag ends a transfer nobody reads any more.
struct BodyStream::Job {
    GetOptions options;
    std::string url;
    std::atomic<bool> abandoned{false};
    std::optional<runtime::OneShotSender<Result<Head>>> head_out;
    std::optional<runtime::Sender<Result<std::string>>> chunks_out;
    std::optional<runtime::Receiver<Result<std::string>>> chunks_in;
    Head head;

    void send_head(Result<Head> head_result) {
        if (head_out) std::move(*head_out).send(std::move(head_result));
        head_out.reset();
    }
};

namespace {

std::once_flag curl_initialised;

struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& job = *static_cast<BodyStream::Job*>(user);
    const std::size_t bytes = size * count;
    auto line = quillmarsh::http::read_header_line(std::string_view(data, bytes));
    switch (line.kind) {
        case quillmarsh::http::HeaderLine::Kind::Status:
            job.head = Head{.status = line.status};
            break;
        case quillmarsh::http::HeaderLine::Kind::End:
            // The blank line ends a head; interim answers (1xx) are followed by the real one.
            if (job.head.status >= 200 || (job.head.status > 0 && job.head.status < 100)) job.send_head(job.head);
            break;
        case quillmarsh::http::HeaderLine::Kind::Field:
            job.head.headers.push_back(std::move(line.field));
            break;
        case quillmarsh::http::HeaderLine::Kind::Other:
            break;
    }
    return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& job = *static_cast<BodyStream::Job*>(user);
    const std::size_t bytes = size * count;
    if (job.abandoned || !job.chunks_out->blocking_send(std::string(data, bytes))) return 0;
    return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<BodyStream::Job*>(user)->abandoned ? 1 : 0;
}

void perform(BodyStream::Job& job) {
    CURLcode init = CURLE_OK;
    std::call_once(curl_initialised, [&] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlFree> curl(init == CURLE_OK ? curl_easy_init() : nullptr);
    if (!curl) {
        job.send_head(fail("could not start an HTTP request"));
        return;
    }
    auto trust = quillmarsh::http::transfer_trust(job.options.ca_file, std::nullopt);
    if (!trust) {
        job.send_head(fail(std::move(trust.error()).context("could not start an HTTP request")));
        return;
    }
    std::array<char, CURL_ERROR_SIZE> detail{};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, job.options.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    quillmarsh::http::set_trust(h, *trust);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &job);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail.data());
    // Called about once a second even while nothing arrives, so an abandoned stalled transfer ends.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &job);

    const CURLcode code = curl_easy_perform(h);
    std::string reason = detail[0] ? detail.data() : curl_easy_strerror(code);
    // The handle and this thread's TLS state go before the reader hears the end, so nothing of
    // the transfer outlives the process's last wait.
    curl.reset();
    OPENSSL_thread_stop();
    if (job.head_out) {
        job.send_head(fail(Error(reason).context(fmt::format("could not reach {}", job.url))));
    } else if (code != CURLE_OK && !job.abandoned) {
        (void)job.chunks_out->blocking_send(fail(Error(reason).context("could not read the answer")));
    }
    job.chunks_out.reset();
}

runtime::awaitable<void> run_transfer(std::shared_ptr<BodyStream::Job> job) {
    auto transfer = runtime::blocking([job] { perform(*job); });
    co_await std::move(transfer);
}

// A wait abandoned before the head arrived ends the transfer.
struct AbandonUnlessKept {
    std::shared_ptr<BodyStream::Job> job;
    ~AbandonUnlessKept() {
        if (job) job->abandoned = true;
    }
};

}  // namespace

BodyStream::BodyStream(std::shared_ptr<Job> job) : job_(std::move(job)) {}
BodyStream::~BodyStream() {
    if (!job_) return;
    job_->abandoned = true;
    job_->chunks_in.reset();
}
BodyStream::BodyStream(BodyStream&&) noexcept = default;
BodyStream& BodyStream::operator=(BodyStream&&) noexcept = default;

runtime::awaitable<Result<std::optional<std::string>>> BodyStream::next() {
    auto piece = co_await job_->chunks_in->recv();
    if (!piece) co_return std::optional<std::string>();
    if (!*piece) co_return std::unexpected(std::move(piece->error()));
    co_return std::optional<std::string>(std::move(**piece));
}

const std::string* StreamedAnswer::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (ascii::equals_ignoring_case(key, name)) return &value;
    }
    return nullptr;
}

runtime::awaitable<Result<StreamedAnswer>> get_streamed(GetOptions options, std::string url) {
    auto job = std::make_shared<BodyStream::Job>();
    auto chunks = runtime::bounded<Result<std::string>>(std::max<std::size_t>(options.queued_chunks, 1));
    auto head_channel = runtime::oneshot<Result<Head>>();
    auto& head_in = head_channel.second;
    job->options = std::move(options);
    job->url = std::move(url);
    job->chunks_out.emplace(std::move(chunks.first));
    job->chunks_in.emplace(std::move(chunks.second));
    job->head_out.emplace(std::move(head_channel.first));
    AbandonUnlessKept guard{job};
    runtime::spawn(run_transfer(job));
    auto head = co_await head_in.recv();
    if (!head) co_return fail("the HTTP transfer ended without an answer");
    if (!*head) co_return std::unexpected(std::move(head->error()));
    guard.job.reset();
    co_return StreamedAnswer{(*head)->status, std::move((*head)->headers), BodyStream(std::move(job))};
}

}  // namespace quillmarsh::host::http
