#include "tls_page_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace quillmarsh::platform::webview {
namespace {

bool use_pem(SSL_CTX* context, const std::string& certificate_pem, const std::string& key_pem) {
    BIO* certificate_bio = BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    X509* certificate = PEM_read_bio_X509(certificate_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    const bool used = certificate && key && SSL_CTX_use_certificate(context, certificate) == 1 &&
                      SSL_CTX_use_PrivateKey(context, key) == 1;
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificate_bio);
    BIO_free(key_bio);
    return used;
}

std::string reply_for(const TlsPageServer::Options& options) {
    if (options.redirect_to) {
        return "HTTP/1.1 302 Found\r\nLocation: " + *options.redirect_to +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
           std::to_string(options.page.size()) + "\r\n\r\n" + options.page;
}

}  // namespace

TlsPageServer::TlsPageServer(Options options) : options_(std::move(options)) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr || !use_pem(context_, options_.certificate_pem, options_.key_pem)) return;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) return;
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

TlsPageServer::~TlsPageServer() {
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
        // A connection the browser opened and never spoke on ends here.
        std::lock_guard lock(mutex_);
        for (int client : clients_) ::shutdown(client, SHUT_RDWR);
    }
    for (auto& connection : connections_) connection.join();
    if (listener_ >= 0) ::close(listener_);
    SSL_CTX_free(context_);
}

std::string TlsPageServer::origin() const {
    if (port_ == 0) return "";
    return "https://" + options_.address + ":" + std::to_string(port_);
}

void TlsPageServer::accept_loop() {
    while (!stopping_) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

void TlsPageServer::serve(int client) {
    SSL* tls = SSL_new(context_);
    SSL_set_fd(tls, client);
    if (SSL_accept(tls) == 1) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int got = SSL_read(tls, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        if (request.find("\r\n\r\n") != std::string::npos) {
            const std::string reply = reply_for(options_);
            if (SSL_write(tls, reply.data(), static_cast<int>(reply.size())) > 0) ++answered_;
            SSL_shutdown(tls);
        }
    }
    SSL_free(tls);
    std::lock_guard lock(mutex_);
    std::erase(clients_, client);
    ::close(client);
}

}  // namespace quillmarsh::platform::webview
