#pragma once

namespace quillmarsh::runtime {

// A function every named thread runs first, as it takes its name (the viewer's crash handling gives
// each thread an alternate signal stack there). Set once at start, before threads are made.
void set_thread_start_hook(void (*hook)());

}  // namespace quillmarsh::runtime
