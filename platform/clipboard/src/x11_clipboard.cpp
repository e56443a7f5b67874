// The CLIPBOARD selection on one connection served by one thread: it owns the selection for our
// writes, answers TARGETS and conversions (INCR for large ones), converts others' content for reads
// and counts XFixes owner changes as the clipboard's sequence number.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "quillmarsh/platform/clipboard.hpp"
#include "quillmarsh/platform/x11_display.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kOwnerSilence = std::chrono::seconds(1);
constexpr std::size_t kLargestChunk = 4 * 1024 * 1024;
constexpr const char* kServerGone = "Clipboard unavailable: the X server went away";


// XFixes on a new connection, under the extensions' lock: the host's capture thread adds its own
// connections to the same extension list.
bool query_fixes(Display* display, int& fixes_event) {
    auto extensions = x11::lock_extensions();
    int fixes_error = 0;
    return XFixesQueryExtension(display, &fixes_event, &fixes_error);
}

// A conversion we asked of another owner, until its last byte or a second of silence.
struct PendingRead {
    Atom target = None;
    bool incremental = false;
    ClipboardBytes data;
    Clock::time_point deadline;
    std::promise<Result<std::optional<ClipboardBytes>>> done;
};

// A large answer of ours, sent a chunk each time the requestor deletes the property.
struct OutgoingIncr {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    ClipboardBytes data;
    std::size_t sent = 0;
    bool finished = false;
};

class X11Clipboard final : public Clipboard {
public:
    X11Clipboard(x11::DisplayPtr display, int fixes_event) {
        attach(std::move(display), fixes_event);
        if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        thread_ = runtime::spawn_named_thread("clipboard", [this] { loop(); });
    }

    ~X11Clipboard() override {
        stopping_ = true;
        wake();
        thread_.join();
        if (display_ && !x11::connection_lost(display_.get())) {
            XDestroyWindow(display_.get(), window_);
            XFlush(display_.get());
        }
        for (const int fd : wake_) {
            if (fd >= 0) ::close(fd);
        }
    }

    std::uint32_t sequence_number() override { return sequence_.load(); }

    Result<std::vector<std::string>> formats() override {
        auto listed = read(std::string("TARGETS"));
        if (!listed) return std::unexpected(listed.error());
        if (!*listed) return std::vector<std::string>{};
        std::promise<std::vector<std::string>> named;
        auto answer = named.get_future();
        post([this, bytes = std::move(**listed), promise = std::make_shared<decltype(named)>(std::move(named))] {
            std::vector<std::string> names;
            for (std::size_t at = 0; display_ && at + sizeof(std::uint32_t) <= bytes.size(); at += sizeof(std::uint32_t)) {
                std::uint32_t atom = 0;
                std::memcpy(&atom, bytes.data() + at, sizeof atom);
                names.push_back(atom_name(atom));
            }
            promise->set_value(std::move(names));
        });
        return answer.get();
    }

    Result<std::optional<ClipboardBytes>> read(const std::string& format) override {
        std::promise<Result<std::optional<ClipboardBytes>>> done;
        auto answer = done.get_future();
        post([this, format, promise = std::make_shared<decltype(done)>(std::move(done))]() mutable {
            start_read(format, std::move(*promise));
        });
        return answer.get();
    }

    Result<std::uint32_t> write(ClipboardFormats formats) override {
        std::promise<Result<std::uint32_t>> done;
        auto answer = done.get_future();
        post([this, formats = std::move(formats), promise = std::make_shared<decltype(done)>(std::move(done))]() mutable {
            start_write(std::move(formats), std::move(*promise));
        });
        return answer.get();
    }

private:
    void post(std::function<void()> command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        wake();
    }

    void wake() {
        const char byte = 1;
        if (wake_[1] >= 0) (void)!::write(wake_[1], &byte, 1);
    }

    std::string atom_name(Atom atom) {
        char* name = XGetAtomName(display_.get(), atom);
        std::string text = name ? name : "";
        if (name) XFree(name);
        return text;
    }

    // Everything below runs on the clipboard's thread (attach also in the constructor, before it).
    // A connection's window and atoms, our own selection owner on it.
    void attach(x11::DisplayPtr display, int fixes_event) {
        display_ = std::move(display);
        fixes_event_ = fixes_event;
        Display* d = display_.get();
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, window_, PropertyChangeMask);
        // Answers up to one request's size go in one property; larger ones in INCR chunks.
        const long max_request = XExtendedMaxRequestSize(d) > 0 ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
        incr_chunk_ = std::min<std::size_t>(kLargestChunk, static_cast<std::size_t>(max_request) * 4 - 4096);
        clipboard_ = XInternAtom(d, "CLIPBOARD", False);
        targets_ = XInternAtom(d, "TARGETS", False);
        incr_ = XInternAtom(d, "INCR", False);
        property_ = XInternAtom(d, "QUILLMARSH_CLIPBOARD", False);
        XFixesSelectSelectionInput(d, window_, clipboard_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XSync(d, False);  // the server counts changes from here on, before the opener goes on
    }

    void loop() {
        while (!stopping_) {
            if (!display_) {
                wait_for_server();
                continue;
            }
            Display* d = display_.get();
            run_commands();
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                handle(event);
            }
            if (x11::connection_lost(d)) {
                lose_server();
                continue;
            }
            check_read_deadline();
            // Flushing also reads what has arrived into Xlib's queue, which the poll would never see.
            if (XPending(d) > 0) continue;
            pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(fds, 2, reads_.empty() ? -1 : 50);
            if (fds[1].revents & POLLIN) drain_wake();
        }
        fail_pending("The clipboard was closed.");
    }

    void drain_wake() {
        char drain[64];
        (void)!::read(wake_[0], drain, sizeof drain);
    }

    void fail_pending(const char* why) {
        for (PendingRead& read : reads_) read.done.set_value(fail(why));
        for (auto& write : writes_) write.set_value(fail(why));
        reads_.clear();
        writes_.clear();
    }

    // The server went away (a logout): what we owned went with it.
    void lose_server() {
        fail_pending(kServerGone);
        owned_.reset();
        incr_out_.clear();
        display_.reset();
    }

    // Without a server, requests fail at once; a new server on the display is tried once a second.
    void wait_for_server() {
        run_commands();
        pollfd wake{wake_[0], POLLIN, 0};
        if (::poll(&wake, 1, 1000) > 0 && (wake.revents & POLLIN)) drain_wake();
        if (stopping_) return;
        x11::DisplayPtr display = x11::open_display();
        int fixes_event = 0;
        if (!display || !query_fixes(display.get(), fixes_event)) return;
        attach(std::move(display), fixes_event);
        ++sequence_;  // a new server's clipboard is not the one last seen
    }

    void run_commands() {
        std::deque<std::function<void()>> commands;
        {
            std::lock_guard lock(mutex_);
            commands.swap(commands_);
        }
        for (auto& command : commands) command();
    }

    void start_write(ClipboardFormats formats, std::promise<Result<std::uint32_t>> done) {
        if (!display_) {
            done.set_value(fail(kServerGone));
            return;
        }
        owned_ = std::move(formats);
        XSetSelectionOwner(display_.get(), clipboard_, window_, CurrentTime);
        if (XGetSelectionOwner(display_.get(), clipboard_) != window_) {
            owned_.reset();
            done.set_value(fail(kClipboardBusy));
            return;
        }
        writes_.push_back(std::move(done));
    }

    const ClipboardBytes* owned_format(const std::string& name) const {
        if (!owned_) return nullptr;
        for (const auto& [format, bytes] : *owned_) {
            if (format == name) return &bytes;
        }
        return nullptr;
    }

    ClipboardBytes owned_targets() {
        std::vector<std::uint32_t> atoms{static_cast<std::uint32_t>(targets_)};
        for (const auto& [format, bytes] : *owned_) {
            atoms.push_back(static_cast<std::uint32_t>(XInternAtom(display_.get(), format.c_str(), False)));
        }
        ClipboardBytes bytes(atoms.size() * sizeof(std::uint32_t));
        std::memcpy(bytes.data(), atoms.data(), bytes.size());
        return bytes;
    }

    void start_read(const std::string& format, std::promise<Result<std::optional<ClipboardBytes>>> done) {
        if (!display_) {
            done.set_value(fail(kServerGone));
            return;
        }
        Display* d = display_.get();
        const Window owner = XGetSelectionOwner(d, clipboard_);
        if (owner == window_ && owned_) {
            if (format == "TARGETS") {
                done.set_value(std::optional<ClipboardBytes>(owned_targets()));
            } else if (const ClipboardBytes* bytes = owned_format(format)) {
                done.set_value(std::optional<ClipboardBytes>(*bytes));
            } else {
                done.set_value(std::optional<ClipboardBytes>());
            }
            return;
        }
        if (owner == None) {
            done.set_value(std::optional<ClipboardBytes>());
            return;
        }
        PendingRead read;
        read.target = XInternAtom(d, format.c_str(), False);
        read.deadline = Clock::now() + kOwnerSilence;
        read.done = std::move(done);
        reads_.push_back(std::move(read));
        if (reads_.size() == 1) ask_owner();
    }

    void ask_owner() {
        XDeleteProperty(display_.get(), window_, property_);
        XConvertSelection(display_.get(), clipboard_, reads_.front().target, property_, window_, CurrentTime);
        reads_.front().deadline = Clock::now() + kOwnerSilence;
    }

    void finish_read(Result<std::optional<ClipboardBytes>> outcome) {
        reads_.front().done.set_value(std::move(outcome));
        reads_.pop_front();
        if (!reads_.empty()) ask_owner();
    }

    void check_read_deadline() {
        if (!reads_.empty() && Clock::now() >= reads_.front().deadline) finish_read(fail(kClipboardBusy));
    }

    // The property's whole value, deleted once read.
    std::optional<std::pair<Atom, ClipboardBytes>> take_property() {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_.get(), window_, property_, 0, ~0L >> 1, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success) {
            return std::nullopt;
        }
        // Xlib hands 32-bit items as longs.
        const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        ClipboardBytes bytes;
        if (format == 32) {
            for (unsigned long i = 0; i < items; ++i) {
                const auto value = static_cast<std::uint32_t>(reinterpret_cast<const unsigned long*>(data)[i]);
                const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
                bytes.insert(bytes.end(), raw, raw + sizeof value);
            }
        } else if (data) {
            bytes.assign(data, data + items * unit);
        }
        if (data) XFree(data);
        return std::pair{type, std::move(bytes)};
    }

    void handle(const XEvent& event) {
        if (event.type == fixes_event_ + XFixesSelectionNotify) {
            const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            const std::uint32_t now = ++sequence_;
            if (notice.owner == window_) {
                for (auto& write : writes_) write.set_value(now);
                writes_.clear();
            }
            return;
        }
        switch (event.type) {
            case SelectionRequest: answer(event.xselectionrequest); break;
            case SelectionClear: owned_.reset(); break;
            case SelectionNotify: on_converted(event.xselection); break;
            case PropertyNotify: on_property(event.xproperty); break;
            default: break;
        }
    }

    void on_converted(const XSelectionEvent& event) {
        if (reads_.empty() || event.requestor != window_) return;
        if (event.property == None) {
            finish_read(std::optional<ClipboardBytes>());
            return;
        }
        auto value = take_property();
        if (!value) {
            finish_read(std::optional<ClipboardBytes>());
            return;
        }
        if (value->first == incr_) {
            reads_.front().incremental = true;
            reads_.front().deadline = Clock::now() + kOwnerSilence;
            return;
        }
        finish_read(std::optional<ClipboardBytes>(std::move(value->second)));
    }

    void on_property(const XPropertyEvent& event) {
        if (event.window == window_) {
            if (reads_.empty() || !reads_.front().incremental || event.atom != property_ ||
                event.state != PropertyNewValue) {
                return;
            }
            auto value = take_property();
            if (!value) return;
            PendingRead& read = reads_.front();
            read.deadline = Clock::now() + kOwnerSilence;
            if (value->second.empty()) {
                finish_read(std::optional<ClipboardBytes>(std::move(read.data)));
                return;
            }
            read.data.insert(read.data.end(), value->second.begin(), value->second.end());
            return;
        }
        if (event.state != PropertyDelete) return;
        for (auto it = incr_out_.begin(); it != incr_out_.end(); ++it) {
            if (it->requestor != event.window || it->property != event.atom) continue;
            send_next_chunk(*it);
            if (it->finished) {
                XSelectInput(display_.get(), it->requestor, NoEventMask);
                incr_out_.erase(it);
            }
            return;
        }
    }

    void send_next_chunk(OutgoingIncr& out) {
        const std::size_t length = std::min(incr_chunk_, out.data.size() - out.sent);
        XChangeProperty(display_.get(), out.requestor, out.property, out.type, 8, PropModeReplace,
                        out.data.data() + out.sent, static_cast<int>(length));
        out.sent += length;
        out.finished = length == 0;
    }

    void answer(const XSelectionRequestEvent& request) {
        Display* d = display_.get();
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = d;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        const Atom property = request.property == None ? request.target : request.property;
        if (owned_ && request.selection == clipboard_) {
            if (request.target == targets_) {
                const ClipboardBytes atoms = owned_targets();
                std::vector<long> items(atoms.size() / sizeof(std::uint32_t));
                for (std::size_t i = 0; i < items.size(); ++i) {
                    std::uint32_t atom = 0;
                    std::memcpy(&atom, atoms.data() + i * sizeof atom, sizeof atom);
                    items[i] = static_cast<long>(atom);
                }
                XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
                reply.property = property;
            } else if (const ClipboardBytes* bytes = owned_format(atom_name(request.target))) {
                if (bytes->size() > incr_chunk_) {
                    OutgoingIncr out{.requestor = request.requestor, .property = property, .type = request.target,
                                     .data = *bytes};
                    XSelectInput(d, request.requestor, PropertyChangeMask);
                    const long size = static_cast<long>(bytes->size());
                    XChangeProperty(d, request.requestor, property, incr_, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    incr_out_.push_back(std::move(out));
                } else {
                    XChangeProperty(d, request.requestor, property, request.target, 8, PropModeReplace, bytes->data(),
                                    static_cast<int>(bytes->size()));
                }
                reply.property = property;
            }
        }
        XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    }

    x11::DisplayPtr display_;
    int fixes_event_ = 0;
    std::size_t incr_chunk_ = 0;
    Window window_ = None;
    Atom clipboard_ = None, targets_ = None, incr_ = None, property_ = None;
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<bool> stopping_{false};
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::deque<std::function<void()>> commands_;
    std::optional<ClipboardFormats> owned_;
    std::deque<PendingRead> reads_;
    std::vector<std::promise<Result<std::uint32_t>>> writes_;
    std::vector<OutgoingIncr> incr_out_;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<Clipboard>> open_x11_clipboard() {
    x11::DisplayPtr display = x11::open_display();
    if (!display) return fail("Clipboard unavailable: no X display");
    int fixes_event = 0;
    if (!query_fixes(display.get(), fixes_event)) {
        return fail("Clipboard unavailable: the X server has no XFixes");
    }
    return std::unique_ptr<Clipboard>(std::make_unique<X11Clipboard>(std::move(display), fixes_event));
}

}  // namespace quillmarsh::platform
