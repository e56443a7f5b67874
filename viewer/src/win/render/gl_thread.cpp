#include "win/render/gl_thread.hpp"

#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::viewer::render {

GlThread::GlThread() : thread_(runtime::spawn_named_thread("gl", [this] { loop(); })) {}

GlThread::~GlThread() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void GlThread::run(const std::function<void()>& work) {
    std::unique_lock guard(lock_);
    work_ = &work;
    changed_.notify_all();
    changed_.wait(guard, [&] { return work_ == nullptr; });
}

void GlThread::loop() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return work_ != nullptr || stopping_; });
        if (work_ == nullptr) return;
        guard.unlock();
        (*work_)();
        guard.lock();
        work_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace quillmarsh::viewer::render
