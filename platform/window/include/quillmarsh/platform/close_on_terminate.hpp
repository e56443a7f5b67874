#pragma once

// SIGTERM (a user's kill, the end of the desktop session) closes the program's windows on the UI loop as
// their close buttons do, so the program ends as it ends when its window is closed and keeps what a close
// keeps. While an instance lives SIGTERM no longer ends the process by itself; a signal that comes before
// the loop runs is taken when it does.

namespace quillmarsh::platform::window {

class CloseOnTerminate {
public:
    CloseOnTerminate();
    ~CloseOnTerminate();
    CloseOnTerminate(const CloseOnTerminate&) = delete;
    CloseOnTerminate& operator=(const CloseOnTerminate&) = delete;

private:
    unsigned source_ = 0;
};

}  // namespace quillmarsh::platform::window
