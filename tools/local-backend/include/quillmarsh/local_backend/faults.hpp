#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/local_backend/http_types.hpp"

namespace quillmarsh::local_backend {

// What a path answers instead of its real answer while a fault is set for it.
struct Fault {
    enum class Kind { Status, BadBody, Stall, Close, Redirect };
    Kind kind = Kind::Status;
    unsigned status = 500;
    std::string body;
    std::string content_type = "application/json";

    static Fault status_with(unsigned status, std::string body = "");
    // A success status with a body that is not JSON.
    static Fault bad_body(std::string body = "<html><body>Welcome</body></html>");
    static Fault stall();
    static Fault close();
    // `hops` answers of `status` (301, 302, 303, 307, 308) in a row, the last leading back to `path`,
    // which then answers as it would (the fault skips a request that has arrived).
    static Fault redirect(unsigned status, unsigned hops, std::string path);
    std::string location;  // a redirect's first Location

    Response response() const;
};

// The test route a redirect fault's hops go through.
inline constexpr std::string_view kRedirectHop = "/_test/redirect-hop";
// The Location of the first of `hops` redirects of `status` that lead back to `path`.
std::string redirect_hop(unsigned status, unsigned hops, const std::string& path);

// Faults by request path; safe to set from a test thread while the server runs.
class Faults {
public:
    void set(std::string path, Fault fault);
    void clear(const std::string& path);
    void clear_all();
    std::optional<Fault> find(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Fault, std::less<>> faults_;
};

}  // namespace quillmarsh::local_backend
