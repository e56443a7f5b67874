#include "test_server.hpp"

#include <deque>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::tests::browser {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr std::string_view kMailboxPrefix = "/mailbox/";

std::string_view content_type(const std::filesystem::path& file) {
    auto ext = file.extension();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

// A plain file name: no folders, nothing hidden.
// Plain names in plain folders: no segment is empty or starts with a dot, so nothing leaves the folder.
bool is_page_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '/') {
            if (i + 1 >= name.size() || name[i + 1] == '.' || name[i + 1] == '/') return false;
            continue;
        }
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        if (!plain) return false;
    }
    return true;
}

Response respond(const Request& request, http::status status, std::string body = {},
                 std::string_view type = "text/plain; charset=utf-8") {
    Response response{status, request.version()};
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

class Server final : public TestServer {
public:
    Server(std::filesystem::path pages, std::chrono::milliseconds poll_time)
        : pages_(std::move(pages)), poll_time_(poll_time) {}

    ~Server() override {
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }

    Result<void> listen() {
        boost::system::error_code ec;
        acceptor_.open(tcp::v4(), ec);
        if (!ec) acceptor_.bind({asio::ip::make_address_v4("127.0.0.1"), 0}, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return fail(fmt::format("could not listen on 127.0.0.1: {}", ec.message()));
        port_ = acceptor_.local_endpoint().port();
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
        return {};
    }

    std::uint16_t port() const override { return port_; }

    std::string url(std::string_view path) const override {
        return fmt::format("http://127.0.0.1:{}/{}", port_, path);
    }

    void post(std::string name, std::string message) override {
        asio::post(io_, [this, name = std::move(name), message = std::move(message)]() mutable {
            deliver(name, std::move(message));
        });
    }

    void subscribe(std::string name, Subscriber subscriber) override {
        std::promise<void> done;
        asio::post(io_, [&] {
            boxes_[name].subscriber = std::move(subscriber);
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    struct Mailbox {
        std::deque<std::string> messages;
        std::vector<asio::steady_timer*> waiters;  // long polls, woken by cancelling their timer
        Subscriber subscriber;
    };

    // Runs on the server's thread.
    void deliver(const std::string& name, std::string message) {
        auto& box = boxes_[name];
        if (box.subscriber) {
            box.subscriber(std::move(message));
            return;
        }
        box.messages.push_back(std::move(message));
        if (!box.waiters.empty()) box.waiters.front()->cancel();
    }

    asio::awaitable<std::optional<std::string>> next_message(const std::string& name) {
        if (boxes_[name].messages.empty()) {
            asio::steady_timer timer(io_, poll_time_);
            boxes_[name].waiters.push_back(&timer);
            co_await timer.async_wait(kTuple);
            std::erase(boxes_[name].waiters, &timer);
        }
        auto& box = boxes_[name];
        if (box.messages.empty()) co_return std::nullopt;
        std::string message = std::move(box.messages.front());
        box.messages.pop_front();
        co_return message;
    }

    asio::awaitable<void> accept() {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(kTuple);
            if (ec) co_return;
            asio::co_spawn(io_, session(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> session(tcp::socket socket) {
        boost::beast::flat_buffer buffer;
        for (;;) {
            Request request;
            auto [read_error, read] = co_await http::async_read(socket, buffer, request, kTuple);
            if (read_error) co_return;
            Response response = co_await handle(request);
            auto [write_error, written] = co_await http::async_write(socket, response, kTuple);
            if (write_error || !response.keep_alive()) co_return;
        }
    }

    asio::awaitable<Response> handle(const Request& request) {
        std::string_view target = request.target();
        target = target.substr(0, target.find('?'));
        if (target.starts_with(kMailboxPrefix)) {
            std::string name{target.substr(kMailboxPrefix.size())};
            if (request.method() == http::verb::post) {
                deliver(name, request.body());
                co_return respond(request, http::status::no_content);
            }
            if (request.method() == http::verb::get) {
                auto message = co_await next_message(name);
                if (!message) co_return respond(request, http::status::no_content);
                co_return respond(request, http::status::ok, std::move(*message), "application/json");
            }
            co_return respond(request, http::status::method_not_allowed);
        }
        std::string_view name = target.substr(1);
        if (request.method() != http::verb::get || !is_page_name(name)) {
            co_return respond(request, http::status::not_found);
        }
        auto file = pages_ / name;
        auto bytes = read_file(file);
        if (!bytes) co_return respond(request, http::status::not_found);
        co_return respond(request, http::status::ok, std::move(*bytes), content_type(file));
    }

    std::filesystem::path pages_;
    std::chrono::milliseconds poll_time_;
    std::map<std::string, Mailbox> boxes_;  // outlives the coroutines the context destroys
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<TestServer>> TestServer::start(std::filesystem::path pages, std::chrono::milliseconds poll_time) {
    auto server = std::make_unique<Server>(std::move(pages), poll_time);
    if (auto listening = server->listen(); !listening) return fail(std::move(listening.error()));
    return server;
}

}  // namespace quillmarsh::tests::browser
