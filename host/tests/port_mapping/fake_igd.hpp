#pragma once

// A UPnP Internet gateway device on 127.0.0.1 for the tests: its description and its SOAP control
// point over HTTP (Beast, on a thread of its own). Like a strict router it answers Invalid Action
// to a SOAPAction that does not name its own service type.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace quillmarsh::host::port_mapping::testing {

namespace http = boost::beast::http;

class FakeIgd {
public:
    struct Settings {
        std::string service_type = "urn:schemas-upnp-org:service:WANIPConnection:2";
        std::string external_address = "100.128.0.1";
        std::set<int> conflicting_ports;  // AddPortMapping answers 718 for these
        bool silent_control = false;      // serves its description, never answers a SOAP request
    };

    explicit FakeIgd(Settings settings)
        : settings_(std::move(settings)),
          acceptor_(context_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
        thread_ = std::thread([this] { serve(); });
    }
    FakeIgd(const FakeIgd&) = delete;
    FakeIgd& operator=(const FakeIgd&) = delete;
    ~FakeIgd() {
        stopping_ = true;
        boost::system::error_code ignored;
        boost::asio::ip::tcp::socket wake(context_);
        wake.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }

    std::string location() const {
        return fmt::format("http://127.0.0.1:{}/rootDesc.xml", acceptor_.local_endpoint().port());
    }
    // SOAP requests a silent device holds unanswered.
    std::size_t held_requests() const { return held_requests_.load(); }
    // "Action" or "Action:port" for each SOAP request, in order.
    std::vector<std::string> actions() const {
        std::lock_guard lock(mutex_);
        return actions_;
    }

private:
    using Request = http::request<http::string_body>;
    using Response = http::response<http::string_body>;

    void serve() {
        std::vector<boost::asio::ip::tcp::socket> held;  // a silent device keeps its connections open
        for (;;) {
            boost::asio::ip::tcp::socket socket(context_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (error || stopping_) return;
            boost::beast::flat_buffer buffer;
            Request request;
            http::read(socket, buffer, request, error);
            if (error) continue;
            if (settings_.silent_control && request.method() == http::verb::post) {
                held.push_back(std::move(socket));
                held_requests_.fetch_add(1);
                continue;
            }
            Response response = answer(request);
            response.set(http::field::connection, "close");
            response.prepare_payload();
            http::write(socket, response, error);
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
        }
    }

    static std::string element(const std::string& body, const std::string& name) {
        const std::string open = "<" + name + ">";
        const auto start = body.find(open);
        if (start == std::string::npos) return {};
        const auto end = body.find("</" + name + ">", start);
        return body.substr(start + open.size(), end - start - open.size());
    }

    static std::string envelope(const std::string& inside) {
        return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
               inside + "</s:Body></s:Envelope>";
    }

    static Response fault(int code, const std::string& description) {
        Response response{http::status::internal_server_error, 11};
        response.set(http::field::content_type, "text/xml; charset=\"utf-8\"");
        response.body() = envelope(fmt::format(
            "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
            "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>{}</errorCode>"
            "<errorDescription>{}</errorDescription></UPnPError></detail></s:Fault>",
            code, description));
        return response;
    }

    Response success(const std::string& action, const std::string& inside) const {
        Response response{http::status::ok, 11};
        response.set(http::field::content_type, "text/xml; charset=\"utf-8\"");
        response.body() = envelope(fmt::format("<u:{}Response xmlns:u=\"{}\">{}</u:{}Response>", action,
                                               settings_.service_type, inside, action));
        return response;
    }

    Response description() const {
        Response response{http::status::ok, 11};
        response.set(http::field::content_type, "text/xml");
        response.body() = fmt::format(
            "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
            "<minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1"
            "</deviceType><friendlyName>test router</friendlyName><deviceList><device><deviceType>"
            "urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device><deviceType>"
            "urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList><service><serviceType>{}"
            "</serviceType><serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>/ctl/IPConn"
            "</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL></service>"
            "</serviceList></device></deviceList></device></deviceList></device></root>",
            settings_.service_type);
        return response;
    }

    Response answer(const Request& request) {
        if (request.method() == http::verb::get) return description();
        std::string soap_action(request[http::field::soapaction]);
        if (soap_action.size() >= 2 && soap_action.front() == '"') soap_action = soap_action.substr(1, soap_action.size() - 2);
        const auto hash = soap_action.find('#');
        const std::string action = hash == std::string::npos ? "" : soap_action.substr(hash + 1);
        const std::string port = element(request.body(), "NewExternalPort");
        {
            std::lock_guard lock(mutex_);
            actions_.push_back(port.empty() ? action : action + ":" + port);
        }
        if (soap_action.substr(0, hash) != settings_.service_type) return fault(401, "Invalid Action");
        if (action == "GetExternalIPAddress") {
            return success(action, "<NewExternalIPAddress>" + settings_.external_address + "</NewExternalIPAddress>");
        }
        if (action == "AddPortMapping") {
            if (settings_.conflicting_ports.contains(std::stoi(port))) return fault(718, "ConflictInMappingEntry");
            return success(action, "");
        }
        if (action == "DeletePortMapping") return success(action, "");
        return fault(401, "Invalid Action");
    }

    Settings settings_;
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> held_requests_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> actions_;
    std::thread thread_;
};

}  // namespace quillmarsh::host::port_mapping::testing
