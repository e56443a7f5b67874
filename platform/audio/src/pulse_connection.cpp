#include "quillmarsh/platform/pulse_connection.hpp"

#include <cstdlib>

namespace quillmarsh::platform::audio_endpoints {
namespace {

void signal_loop(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

}  // namespace

Result<std::unique_ptr<PulseConnection>> PulseConnection::connect(const std::string& client_name) {
    std::unique_ptr<PulseConnection> c(new PulseConnection());
    c->loop_ = pa_threaded_mainloop_new();
    if (c->loop_ == nullptr) return fail("no audio main loop");
    c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), client_name.c_str());
    if (c->context_ == nullptr) return fail("no audio context");
    pa_context_set_state_callback(c->context_, signal_loop, c->loop_);
    if (pa_context_connect(c->context_, std::getenv("PULSE_SERVER"), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return fail(pa_strerror(pa_context_errno(c->context_)));
    }
    if (pa_threaded_mainloop_start(c->loop_) < 0) return fail("audio main loop did not start");
    pa_threaded_mainloop_lock(c->loop_);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(c->context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            std::string text = pa_strerror(pa_context_errno(c->context_));
            pa_threaded_mainloop_unlock(c->loop_);
            return fail(std::move(text));
        }
        pa_threaded_mainloop_wait(c->loop_);
    }
    pa_threaded_mainloop_unlock(c->loop_);
    return c;
}

PulseConnection::~PulseConnection() {
    if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::usable() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

bool PulseConnection::run(const std::function<pa_operation*()>& start, const std::function<bool()>& done) {
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op = start();
    bool ok = op != nullptr;
    while (ok && !done()) {
        if (pa_operation_get_state(op) != PA_OPERATION_RUNNING || !usable()) {
            ok = done();
            break;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    if (op != nullptr) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

}  // namespace quillmarsh::platform::audio_endpoints
