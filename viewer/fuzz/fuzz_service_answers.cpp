// Reads arbitrary bytes as what the services send: a realtime frame and its signal, an account answer of
// any status, a grant, the computers list, a relay list, a connect link and a sign-in record; whatever
// reads must write back and read again the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "grant/connect_link.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/realtime/phoenix_frames.hpp"
#include "signal/account_api.hpp"
#include "signal/computers.hpp"
#include "signal/sign_in_record.hpp"
#include "signal/signal_cipher.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static auto cipher = viewer::signal::SignalCipher::create(
        viewer::grant::SessionGrant{.session_id = "s", .key = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="});
    if (auto value = json::parse(text, json::kViewerLoose)) {
        const json::Value* payload = value->as_object() ? value->find("payload") : nullptr;
        const json::Value* inner = payload && payload->as_object() ? payload->find("payload") : nullptr;
        if (inner && cipher) (void)cipher->open(*inner);
        if (auto grant = viewer::grant::read_session_grant(*value, "s")) {
            auto again = viewer::grant::parse_connect_link(viewer::grant::write_connect_link(*grant));
            if (!again || *again != *grant) std::abort();
        }
        (void)viewer::signal::read_overview(*value);
    }
    (void)realtime::read_inbound_frame(text);
    for (long status : {200L, 204L, 401L, 403L, 503L}) {
        http::Answer answer;
        answer.status = status;
        answer.body = std::string(text);
        (void)viewer::signal::read_api_error(answer);
    }
    if (auto pending = viewer::signal::read_pending(text)) {
        if (viewer::signal::read_pending(viewer::signal::write_pending(*pending)) != pending) std::abort();
    }
    (void)viewer::grant::read_ice_server_list(text);
    (void)viewer::grant::parse_connect_link(text);
    return 0;
}
