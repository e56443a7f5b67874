#include "quillmarsh/http/client.hpp"

#include <array>
#include <mutex>

#include <curl/curl.h>

#include "quillmarsh/http/transfer_setup.hpp"

namespace quillmarsh::http {
namespace {

std::once_flag curl_initialised;

struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
    std::size_t max_body;
    Answer answer;
    std::string body;
    bool body_too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > transfer.max_body) {
        transfer.body_too_large = true;
        return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& headers = static_cast<Transfer*>(user)->answer.headers;
    const std::size_t bytes = size * count;
    auto line = read_header_line(std::string_view(data, bytes));
    // A new status line (after an interim answer) starts a new header set.
    if (line.kind == HeaderLine::Kind::Status) headers.clear();
    if (line.kind == HeaderLine::Kind::Field) headers.push_back(std::move(line.field));
    return bytes;
}

}  // namespace

struct Client::Shared {
    Options options;
    Trust trust;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    ~Shared() {
        if (share) curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }
};

Client::Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

const Options& Client::options() const { return shared_->options; }

Result<Client> Client::create(Options options) {
    CURLcode init = CURLE_OK;
    std::call_once(curl_initialised, [&] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init != CURLE_OK) return fail(Error(curl_easy_strerror(init)).context("could not set up the HTTP client"));

    auto shared = std::make_shared<Shared>();
    shared->options = std::move(options);
    auto trust = transfer_trust(shared->options.ca_file, shared->options.ca_pem);
    if (!trust) return fail(std::move(trust.error()).context("could not set up the HTTP client"));
    shared->trust = std::move(*trust);
    shared->share = curl_share_init();
    if (!shared->share) return fail("could not set up the HTTP client's connection pool");
    curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
    curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return Client(std::move(shared));
}

Result<Answer> Client::post(const std::string& url, std::string_view content_type, std::string_view body,
                            std::optional<std::string_view> bearer_token, std::stop_token stop) const {
    return send(url, Body{content_type, body}, bearer_token, std::move(stop));
}

Result<Answer> Client::get(const std::string& url, std::optional<std::string_view> bearer_token,
                           std::stop_token stop) const {
    return send(url, std::nullopt, bearer_token, std::move(stop));
}

Result<Answer> Client::send(const std::string& url, std::optional<Body> body,
                            std::optional<std::string_view> bearer_token, std::stop_token stop) const {
    if (auto checked = check_absolute_url(url); !checked) return fail(checked.error());
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return fail("could not start an HTTP request");
    const Options& options = shared_->options;

    std::unique_ptr<curl_slist, CurlFree> headers;
    auto add_header = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
    if (body) add_header(fmt::format("Content-Type: {}", body->content_type));
    // No "100-continue" round trip before larger bodies.
    add_header("Expect:");
    if (bearer_token) add_header(fmt::format("Authorization: Bearer {}", *bearer_token));

    Transfer transfer{options.max_body_bytes};
    std::array<char, CURL_ERROR_SIZE> detail{};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    if (options.max_redirects > 0) {
        // libcurl keeps a custom Authorization header to the origin it was first sent to.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    } else {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_limit.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.empty() ? nullptr : options.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    set_trust(h, shared_->trust);
    curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->text.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->text.size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail.data());
    // Called about once a second even while nothing arrives, so a stop ends a stalled request.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
    const bool answered = transfer.answer.status != 0 && code != CURLE_OPERATION_TIMEDOUT;
    if (code != CURLE_OK && !answered) {
        std::string reason = detail[0] ? detail.data() : curl_easy_strerror(code);
        return fail(Error(std::move(reason), code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::TimedOut : ErrorKind::Other)
                        .context(fmt::format("could not reach {}", url)));
    }
    if (transfer.body_too_large) {
        transfer.answer.body = fail(fmt::format("the answer is longer than {} bytes", options.max_body_bytes));
    } else if (code != CURLE_OK) {
        transfer.answer.body = fail(Error(detail[0] ? detail.data() : curl_easy_strerror(code))
                                        .context("could not read the answer"));
    } else {
        transfer.answer.body = std::move(transfer.body);
    }
    return std::move(transfer.answer);
}

Result<void> check_absolute_url(const std::string& url) {
    std::unique_ptr<CURLU, CurlFree> parsed(curl_url());
    if (!parsed) return fail("could not parse an address");
    if (CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
        return fail(Error(curl_url_strerror(code)).context(fmt::format("{} is not an absolute URL", url)));
    }
    char* scheme = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    const std::string_view name = scheme ? scheme : "";
    const bool web = name == "https" || name == "http";
    curl_free(scheme);
    if (!web) return fail(fmt::format("{} is not an http or https address", url));
    return {};
}

}  // namespace quillmarsh::http
