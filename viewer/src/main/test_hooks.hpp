#pragma once

namespace quillmarsh::viewer::main {

// Builds with QUILLMARSH_TEST_HOOKS: QUILLMARSH_TEST_CRASH=segv|panic|worker-panic faults here,
// so tests see the crash and panic reports of the real program. Other builds do nothing.
void run_test_crash_hook();

}  // namespace quillmarsh::viewer::main
