#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::local_backend {

// How the hub answers joins; tests switch it to see the client's faults.
enum class JoinAnswer { Accept, Refuse, Ignore };

// The realtime channel service without its sockets: clients join topics, heartbeats are answered,
// and each broadcast goes to the topic's other subscribers (and back to the sender when its join
// asked for "self"). Thread-safe; `deliver` functions are called under the hub's lock and must not block.
class RealtimeHub {
public:
    using ClientId = std::uint64_t;
    using Deliver = std::function<void(std::string text)>;

    ClientId attach(Deliver deliver);
    void detach(ClientId client);
    // One text frame from a client.
    void handle_text(ClientId client, std::string_view text);

    void set_join_answer(JoinAnswer answer);
    // Joins must carry this "access_token"; empty accepts any.
    void set_access_token(std::string token);
    std::size_t subscribers(std::string_view topic) const;
    // The inner payloads of the broadcasts relayed on `topic`, as compact JSON, oldest first.
    std::vector<std::string> broadcasts(std::string_view topic) const;

private:
    struct Client {
        Deliver deliver;
        std::map<std::string, bool, std::less<>> topics;  // topic -> wants its own broadcasts
    };

    void reply(Client& client, std::string_view topic, std::string_view ref, bool ok, std::string response);

    mutable std::mutex mutex_;
    ClientId next_id_ = 1;
    std::map<ClientId, Client> clients_;
    JoinAnswer join_answer_ = JoinAnswer::Accept;
    std::string access_token_;
    std::map<std::string, std::vector<std::string>, std::less<>> broadcasts_;
};

}  // namespace quillmarsh::local_backend
