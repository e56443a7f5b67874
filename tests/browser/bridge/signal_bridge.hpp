#pragma once

// A browser page as the viewer of a running host: the page's offer and candidates, posted to the
// bridge's mailbox on the page server, go to the host sealed on the computer's realtime channel by
// the viewer's own signalling (its hello first); the host's answer and candidates go to the page's
// mailbox as the pages read them. The channel lives on a runtime of the bridge's own.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "grant/session_grant.hpp"
#include "quillmarsh/records/signal.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "test_server.hpp"

namespace quillmarsh::tests::browser {

struct BridgeOptions {
    std::string page_mailbox;    // the page reads the host's signals here
    std::string bridge_mailbox;  // and posts its own here
    std::uint32_t height = 1080;  // the stream's height the hello asks for
};

class SignalBridge {
public:
    // Joins the grant's channel; the page may offer from then on.
    static Result<std::unique_ptr<SignalBridge>> start(TestServer& server, viewer::grant::SessionGrant grant,
                                                       BridgeOptions options);
    // Says bye to the host, then leaves the channel.
    ~SignalBridge();
    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

    // The host's busy reason or bye, once it sent one.
    std::optional<std::string> host_ended() const;
    // What could not be relayed, in order.
    std::vector<std::string> errors() const;

private:
    SignalBridge(TestServer& server, viewer::grant::SessionGrant grant, BridgeOptions options);
    runtime::awaitable<Result<void>> join();
    void on_page_signal(const std::string& text);
    void to_host(records::SignalMessage message);
    void on_host_signal(const records::SignalMessage& message);
    void note_error(std::string error);
    static runtime::awaitable<void> follow_host(SignalBridge* bridge);

    TestServer& server_;
    viewer::grant::SessionGrant grant_;
    BridgeOptions options_;
    std::optional<runtime::Sender<records::SignalMessage>> to_host_;
    std::optional<runtime::Receiver<records::SignalMessage>> from_host_;
    runtime::JoinHandle<void> following_;

    mutable std::mutex mutex_;
    bool offered_ = false;
    std::vector<records::SignalMessage> early_candidates_;  // the page's, held until its offer went out
    std::optional<std::string> host_ended_;
    std::vector<std::string> errors_;
    // Last, so that its tasks are gone before what they use.
    runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 1}};
};

}  // namespace quillmarsh::tests::browser
