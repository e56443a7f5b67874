#pragma once

// A thread for a window-less GL context. The UI thread may already hold another library's context (the
// web view's), and a thread makes only one context current at a time, so off-screen drawing happens
// here while the caller waits.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillmarsh::viewer::render {

class GlThread {
public:
    GlThread();
    ~GlThread();
    GlThread(const GlThread&) = delete;
    GlThread& operator=(const GlThread&) = delete;

    // Runs `work` on the thread and returns once it has.
    void run(const std::function<void()>& work);

private:
    void loop();

    std::mutex lock_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillmarsh::viewer::render
