#pragma once

// The priority service's secure-screen pipe as a test server: it takes one request per client
// and answers with a script of frames.

#include <array>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "quillmarsh/platform/named_pipes.hpp"

namespace quillmarsh::host::capture::testing {

struct ScreenFrame {
    std::uint8_t kind = 1;
    std::uint32_t width = 0, height = 0;
    std::uint8_t fill = 0;  // every pixel byte, for kind 1
};

inline std::vector<std::uint8_t> frame_bytes(const ScreenFrame& f) {
    std::vector<std::uint8_t> out{f.kind};
    for (std::uint32_t v : {f.width, f.height}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    if (f.kind == 1) out.resize(out.size() + std::size_t{f.width} * f.height * 4, f.fill);
    return out;
}

class FakeSecureScreen {
public:
    // `serve` runs for the accepted client after its request was read (empty when none came).
    using Script = std::function<void(const platform::PipeConnection&, const std::vector<std::uint8_t>& request)>;

    explicit FakeSecureScreen(Script serve) : server_(*platform::PipeServer::create(platform::kSecureScreenPipe)) {
        thread_ = std::thread([this, serve = std::move(serve)] {
            auto client = server_.accept();
            if (!client) return;
            std::vector<std::uint8_t> request(28);
            if (!client->read_exact(request)) request.clear();
            serve(*client, request);
            request_.set_value(request);
        });
    }
    ~FakeSecureScreen() {
        if (thread_.joinable()) thread_.join();
    }

    // The request the client wrote (empty when it wrote none); waits for the script to end.
    std::vector<std::uint8_t> request() { return request_.get_future().get(); }

private:
    platform::PipeServer server_;
    std::promise<std::vector<std::uint8_t>> request_;
    std::thread thread_;
};

}  // namespace quillmarsh::host::capture::testing
