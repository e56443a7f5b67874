#include "udp/session_sockets.hpp"

#include <mutex>
#include <set>

namespace quillmarsh::viewer::udp {
namespace {

struct Registry {
    std::mutex mutex;
    std::set<rtc::net::SocketAddress> addresses;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void register_session_socket(const rtc::net::SocketAddress& seen_as) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.addresses.insert(seen_as);
}

void unregister_session_socket(const rtc::net::SocketAddress& seen_as) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.addresses.erase(seen_as);
}

bool session_socket_filter(const rtc::net::SocketAddress& address) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.addresses.contains(address);
}

}  // namespace quillmarsh::viewer::udp
