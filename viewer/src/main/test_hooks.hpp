#pragma once

namespace quillmarsh::viewer::main {

// Builds with QUILLMARSH_TEST_HOOKS: QUILLMARSH_TEST_CRASH=segv|panic|worker-panic|worker-overflow faults here,
// so tests see the crash and panic reports of the real program. Other builds do nothing.
void run_test_crash_hook();

// Moments on the viewer's own threads where a test may fault.
enum class CrashMoment {
    HevcProbe,     // the H.265 probe thread starts: QUILLMARSH_TEST_CRASH=probe-overflow
    FirstPicture,  // the video thread has shown its first picture: QUILLMARSH_TEST_CRASH=first-picture-worker-panic
};
// Faults at that moment as QUILLMARSH_TEST_CRASH says, once per process; other builds do nothing.
void run_thread_crash_hook(CrashMoment moment);

}  // namespace quillmarsh::viewer::main
