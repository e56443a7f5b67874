#pragma once

// The X display the stand-ins read: DISPLAY's server, opened per use or held by one thread.

#include <memory>
#include <mutex>

#include <X11/Xlib.h>

namespace quillmarsh::platform::x11 {

// libXext keeps each extension's displays in one list that is not safe to use from several threads
// at once (seen: crashes and lost entries when two threads read the monitors). Every call that adds
// a display to an extension's list (its first call of that extension), reads it on a display other
// threads share the extension with, or closes a display holds this lock.
std::unique_lock<std::recursive_mutex> lock_extensions();

// Closes a live connection; a lost one is kept open and never freed (see connection_lost).
struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The DISPLAY server, or null when there is none. Every connection of the process is opened here.
DisplayPtr open_display();

// The connection the short queries share (monitors, modes, the cursor), held under
// lock_extensions(): opened once and again after its server went away or DISPLAY changed; null
// while there is no server. Opening per query would let a server that ends during XOpenDisplay
// end the process, for Xlib's exit applies there until the connection is ours.
Display* query_display();

// A server that goes away (a logout, a restart) ends only the connections to it, where Xlib would
// end the process: the connection is marked lost and Xlib answers every later call on it at once,
// so its owner (one thread per connection) sees the failure, drops it and opens a new one later.
bool connection_lost(const Display* display);

}  // namespace quillmarsh::platform::x11
